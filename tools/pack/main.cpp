// vormaxa-pack: makes, lists and unpacks the game's pack archives ("music.dat").
//   vormaxa-pack create [--layout plain|directory|chunk] [--method 0|1] ARCHIVE FILE...
//   vormaxa-pack list ARCHIVE
//   vormaxa-pack extract ARCHIVE NAME DEST      exit 0 found, 1 not found, 2 error
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/VPK.h"
#include "support/ProgramVersion.h"

namespace {

constexpr int ExitNotFound = 1;
constexpr int ExitError = 2;

// Returns ExitError so callers can write return Usage(); --help prints to stdout instead and exits
// 0.
int Usage(std::FILE* To = stderr) {
  std::fputs("usage: vormaxa-pack create [--layout plain|directory|chunk] [--method 0|1] ARCHIVE FILE...\n"
             "       vormaxa-pack list ARCHIVE\n"
             "       vormaxa-pack extract ARCHIVE NAME DEST\n"
             "       vormaxa-pack --help | --version\n",
             To);
  return ExitError;
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw vx::EInOutError("Cannot open file '" + Path + "'");
  // Reads the whole file in binary; bad() separates a read failure from simply reaching the end.
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad()) throw vx::EInOutError("Cannot read file '" + Path + "'");
  return Data;
}

// On unknown text Layout is left unchanged and false sends Create to Usage.
bool ParseLayout(const std::string& Text, vx::TVPKLayout& Layout) {
  if (Text == "plain") Layout = vx::TVPKLayout::Plain;
  else if (Text == "directory") Layout = vx::TVPKLayout::Directory;
  else if (Text == "chunk") Layout = vx::TVPKLayout::Chunk;
  else return false;
  return true;
}

int Create(const std::vector<std::string>& Args) {
  vx::TVPKWriteOptions Options;
  size_t I = 0;
  // Options are taken in pairs while a word starts with "--" and has a word after it; for
  // ["--layout", "chunk", "a.dat", "x"] the loop ends with I = 2.
  for (; I + 1 < Args.size() && Args[I].rfind("--", 0) == 0; I += 2) {
    if (Args[I] == "--layout" && ParseLayout(Args[I + 1], Options.Layout)) continue;
    if (Args[I] == "--method" && (Args[I + 1] == "0" || Args[I + 1] == "1")) {
      // The only accepted values are '0' and '1', so subtracting '0' yields 0 or 1.
      Options.Method = static_cast<uint8_t>(Args[I + 1][0] - '0');
      continue;
    }
    return Usage();
  }
  // After the options there must be an archive path and at least one input file.
  if (Args.size() < I + 2) return Usage();
  // More than I + 2 words means two or more input files, which a chunk archive cannot hold.
  if (Options.Layout == vx::TVPKLayout::Chunk && Args.size() > I + 2) {
    std::fputs("vormaxa-pack: a chunk archive holds one file\n", stderr);
    return ExitError;
  }
  std::vector<vx::TVPKWriteEntry> Entries;
  for (size_t F = I + 1; F < Args.size(); ++F)
    Entries.push_back({std::filesystem::path(Args[F]).filename().string(), ReadFile(Args[F])});
  vx::WriteVPK(Args[I], Entries, Options);
  return 0;
}

int List(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return Usage();
  vx::TVPK Archive(Args[0]);
  for (const std::string& Name : Archive.EntryNames()) std::printf("%s\n", Name.c_str());
  return 0;
}

int Extract(const std::vector<std::string>& Args) {
  if (Args.size() != 3) return Usage();
  vx::TVPK Archive(Args[0]);
  // A false result means the name was not in the archive, giving exit 1 rather than the error code
  // 2.
  if (Archive.ExtractToFile(Args[1], Args[2])) return 0;
  std::fprintf(stderr, "vormaxa-pack: no entry '%s' in '%s'\n", Args[1].c_str(), Args[0].c_str());
  return ExitNotFound;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string Command = argv[1];
  if (Command == "--version") return std::puts(vx::OwnVersionLine("vormaxa-pack").c_str()) < 0;
  if (Command == "--help" || Command == "-h") {
    Usage(stdout);
    return 0;
  }
  // Args holds the words after the command, so Args[0] is the archive for list and extract.
  const std::vector<std::string> Args(argv + 2, argv + argc);
  try {
    if (Command == "create") return Create(Args);
    if (Command == "list") return List(Args);
    if (Command == "extract") return Extract(Args);
    return Usage();
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "vormaxa-pack: %s\n", Error.what());
    return ExitError;
  }
}
