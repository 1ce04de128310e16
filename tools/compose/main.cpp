// vormaxa-compose OUTDIR: writes the game's five songs as ProTracker modules into OUTDIR.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "Composer.h"

int main(int argc, char** argv) {
  // Takes exactly one argument, the output directory, to which each file name is joined with a
  // slash.
  if (argc != 2) {
    std::fprintf(stderr, "usage: vormaxa-compose OUTDIR\n");
    return 2;
  }
  try {
    for (const auto& Plan : vx::compose::GameSongs()) {
      const auto Bytes = vx::compose::WriteModule(vx::compose::ComposeSong(Plan));
      const std::string Path = std::string(argv[1]) + "/" + Plan.FileName;
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
      // Checked after the write, so both a file that failed to open and a short write end here.
      // Songs already written are kept.
      if (!Out) {
        std::fprintf(stderr, "vormaxa-compose: cannot write %s\n", Path.c_str());
        return 1;
      }
    }
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "vormaxa-compose: %s\n", Error.what());
    return 1;
  }
  return 0;
}
