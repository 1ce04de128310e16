// The ordinary build's stand-in for libFuzzer: feeds every file named on the command line, or
// found in a folder named there, to the target once. The suite runs it over the seeds and over
// every input a fuzz run ever failed on, so each finding stays a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> Inputs;
  for (int I = 1; I < argc; ++I) {
    const fs::path Arg = argv[I];
    if (fs::is_directory(Arg)) {
      for (const auto& Entry : fs::recursive_directory_iterator(Arg))
        if (Entry.is_regular_file() && Entry.path().filename() != "README") Inputs.push_back(Entry.path());
    } else if (fs::is_regular_file(Arg)) {
      Inputs.push_back(Arg);
    } else {
      std::printf("(no inputs at %s)\n", Arg.c_str());
    }
  }
  std::sort(Inputs.begin(), Inputs.end());
  if (Inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  for (const auto& Path : Inputs) {
    std::ifstream In(Path, std::ios::binary);
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", Path.c_str(), Bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  std::printf("replayed %zu inputs\n", Inputs.size());
  return 0;
}
