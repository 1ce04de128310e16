/*
 * Gives each fuzz process its own scratch folder and whole-file helpers. ScratchDir makes the
 * folder on its first call through a function-local static whose destructor removes it at normal
 * exit; Fail removes it itself before aborting.
 */
#include "tests/fuzz/FuzzKit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vx::fuzz {

namespace {

// Prefers /dev/shm, else a non-empty TMPDIR, else /tmp; mkdtemp fills in the X's in place, so
// Pattern becomes the new folder's path.
std::string MakeScratch() {
  std::string Base = "/dev/shm";
  if (::access(Base.c_str(), W_OK) != 0) {
    const char* Tmp = std::getenv("TMPDIR");
    Base = Tmp && *Tmp ? Tmp : "/tmp";
  }
  std::string Pattern = Base + "/vx-fuzz-XXXXXX";
  if (!::mkdtemp(Pattern.data())) Fail("cannot make a scratch folder under", Base);
  return Pattern;
}

struct TScratch {
  std::string Path = MakeScratch();
  ~TScratch() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
};

} // namespace

const std::string& ScratchDir() {
  static TScratch Scratch;
  return Scratch.Path;
}

std::string ScratchPath(const std::string& Name) { return ScratchDir() + "/" + Name; }

void WriteBytes(const std::string& Path, const uint8_t* Data, size_t Size) {
  FILE* File = std::fopen(Path.c_str(), "wb");
  if (!File) Fail("cannot create", Path);
  // Zero bytes skip fwrite and count as written, which gives an empty file.
  const bool Written = Size == 0 || std::fwrite(Data, 1, Size, File) == Size;
  // fclose runs even after a short write, and its own failure also counts.
  if (std::fclose(File) != 0 || !Written) Fail("cannot write", Path);
}

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void Fail(std::string_view What, std::string_view Detail) {
  // %.*s prints the views, which need not end in a null.
  std::fprintf(stderr, "\n*** fuzz target: %.*s\n", static_cast<int>(What.size()), What.data());
  if (!Detail.empty()) std::fprintf(stderr, "    %.*s\n", static_cast<int>(Detail.size()), Detail.data());
  std::fflush(stderr);
  // abort() runs no destructors: leave no scratch folder behind.
  std::error_code Ignored;
  std::filesystem::remove_all(ScratchDir(), Ignored);
  std::abort();
}

} // namespace vx::fuzz
