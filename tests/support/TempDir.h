/*
 * Gives one test a private directory created with mkdtemp and deleted recursively by the
 * destructor, plus helpers that write and read whole files as raw bytes.
 */
#pragma once
// A fresh directory under /tmp for one test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx::test {

class TTempDir {
public:
  TTempDir() {
    char Pattern[] = "/tmp/vx_support_test_XXXXXX";
    // mkdtemp fills in the XXXXXX of Pattern in place; on failure Path stays empty, so the
    // destructor removes nothing.
    Path = ::mkdtemp(Pattern) ? Pattern : "";
  }
  ~TTempDir() {
    std::error_code Ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, Ignored);
  }
  // Only joins the strings; the file is not created.
  std::string File(const std::string& Name) const { return Path + "/" + Name; }
  std::string Path;
};

inline void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

inline std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

} // namespace vx::test
