#include "support/modKeyTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

std::string LowerCase(std::string Text) {
  for (char& C : Text) C = LowerAscii(C);
  return Text;
}

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

// Removes the first two double quotes of Line and gives the text between them; the text stays in
// Line, so the next call finds the following quoted text.
std::string ExtractQuoted(std::string& Line) {
  const size_t First = Line.find('"');
  if (First == std::string::npos) return {};
  Line.erase(First, 1);
  const size_t Second = Line.find('"', First);
  if (Second == std::string::npos) return {};
  Line.erase(Second, 1);
  return Line.substr(First, Second - First);
}

// A text file split into lines; a line ends at LF, with a CR before it dropped.
class TLineReader {
public:
  explicit TLineReader(std::vector<std::string> ALines) : Lines(std::move(ALines)) {}
  bool Eof() const { return Next >= Lines.size(); }
  std::string ReadLine() { return Eof() ? std::string() : Lines[Next++]; }

private:
  std::vector<std::string> Lines;
  size_t Next = 0;
};

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    Start = End + 1;
  }
  return Lines;
}

class TFileCloser {
public:
  explicit TFileCloser(FILE* AFile) : File(AFile) {}
  ~TFileCloser() {
    if (File) std::fclose(File);
  }
  FILE* Release() {
    FILE* F = File;
    File = nullptr;
    return F;
  }

private:
  FILE* File;
};

std::string ReadWholeFile(FILE* File, const std::string& Path) {
  std::string Text;
  char Buffer[4096];
  size_t Got;
  while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Got);
  if (std::ferror(File)) RaiseInOutError("Cannot read", Path, errno ? errno : EIO);
  return Text;
}

// Sections may nest in the file, though the game never nests them. A block nested deeper than
// this is read over without taking its keys, so a file of endless openings can neither use up the
// stack nor build ever longer section paths.
constexpr int MaxSectionDepth = 16;

// Reads over a block whose opening line has just been read, line for line as ParseBlock would,
// and keeps nothing. One flag per block opened inside it: whether that opening line also holds
// "}", which ends the enclosing block as soon as the inner one ends.
void SkipBlock(TLineReader& Reader) {
  std::vector<bool> OpeningCloses;
  for (;;) {
    std::string Line = Reader.ReadLine();
    if (Line.find('{') != std::string::npos && !ExtractQuoted(Line).empty()) {
      OpeningCloses.push_back(Line.find('}') != std::string::npos);
      continue;
    }
    bool Ends = Line.find('}') != std::string::npos || Reader.Eof();
    while (Ends) {
      if (OpeningCloses.empty()) return;
      Ends = OpeningCloses.back() || Reader.Eof();
      OpeningCloses.pop_back();
    }
  }
}

void ParseBlock(TLineReader& Reader, const std::string& Prefix, TKeyTable& Table, int Depth);

void ParsePairs(std::string Line, const std::string& Prefix, TKeyTable& Table) {
  for (;;) {
    const std::string Key = ExtractQuoted(Line);
    const std::string Value = ExtractQuoted(Line);
    if (!Key.empty()) {
      const std::string Full = LowerCase(Prefix + ":" + Key);
      const bool Known = std::any_of(Table.Keys.begin(), Table.Keys.end(),
                                     [&](const std::string& K) { return SameText(K, Full); });
      if (!Known) {
        Table.Keys.push_back(Full);
        Table.Values.push_back(Value);
      }
    }
    const size_t Semicolon = Line.find(';');
    if (Semicolon == std::string::npos) return;
    Line.erase(Semicolon, 1);
  }
}

void ParseBlock(TLineReader& Reader, const std::string& Prefix, TKeyTable& Table, int Depth) {
  for (;;) {
    std::string Line = Reader.ReadLine();
    if (Line.find('{') != std::string::npos) {
      const std::string Section = ExtractQuoted(Line);
      if (!Section.empty()) {
        if (Depth < MaxSectionDepth)
          ParseBlock(Reader, Prefix + "\\" + Section, Table, Depth + 1);
        else
          SkipBlock(Reader);
      }
    }
    if (Line.find('}') != std::string::npos) return;
    // The game stopped here at the end of the file, so a pair on the last line of a file without
    // its closing brace is not read.
    if (Reader.Eof()) return;
    ParsePairs(Line, Prefix, Table);
  }
}

// Section and key text of a full key for the one level the file holds: "\a:k" -> a, k; ":k" -> "", k.
void SplitFullKey(const std::string& Full, std::string& Section, std::string& Key) {
  if (Full.empty() || Full[0] != '\\') {
    Section.clear();
    Key = Full.empty() ? Full : Full.substr(1);
    return;
  }
  const size_t End = std::min(Full.find(':', 1), Full.find('\\', 1));
  const size_t Stop = End == std::string::npos ? Full.size() : End;
  Section = Full.substr(1, Stop - 1);
  Key = Full.substr(Stop);
  const size_t Colon = Key.find(':');
  if (Colon != std::string::npos) Key.erase(Colon, 1);
}

std::string FormatTable(const TKeyTable& Table) {
  std::string Out = "{\r\n";
  std::string Current;
  for (size_t I = 0; I < Table.Keys.size(); ++I) {
    std::string Section, Key;
    SplitFullKey(Table.Keys[I], Section, Key);
    if (Section != Current) {
      if (!Current.empty()) Out += "    }\r\n";
      if (!Section.empty()) Out += "    { \"" + Section + "\":\r\n";
      Current = Section;
    }
    Out += (Current.empty() ? "    \"" : "        \"") + Key + "\"   \"" + Table.Values[I] + "\"\r\n";
  }
  if (!Current.empty()) Out += "    }\r\n";
  Out += "}\r\n";
  return Out;
}

// The file a save must replace: a symbolic link is followed (link by link, each relative target
// taken from its link's folder) to what it names, so the link itself stays as the player made it.
std::string SaveTarget(const std::string& Path) {
  constexpr int MaxLinks = 40;  // as the system's own lookup gives up
  std::filesystem::path Target(Path);
  for (int Links = 0;; ++Links) {
    std::error_code Error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(Target, Error))) return Target.string();
    if (Links == MaxLinks) RaiseInOutError("Cannot follow", Path, ELOOP);
    const std::filesystem::path Next = std::filesystem::read_symlink(Target, Error);
    if (Error) RaiseInOutError("Cannot follow", Target.string(), Error.value());
    Target = Next.is_absolute() ? Next : Target.parent_path() / Next;
  }
}

// Writes Text into an open file, syncs and closes it; the error number of the first failure, or 0.
int WriteAndClose(int Fd, const std::string& Text) {
  int Error = 0;
  for (size_t Done = 0; Done < Text.size() && Error == 0;) {
    const ssize_t Wrote = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (Wrote > 0) Done += static_cast<size_t>(Wrote);
    else if (Wrote == 0) Error = EIO;
    else if (errno != EINTR) Error = errno;
  }
  if (Error == 0 && ::fsync(Fd) != 0) Error = errno;
  if (::close(Fd) != 0 && Error == 0) Error = errno;
  return Error;
}

// The folder refuses a new file, but the old one may still take the text where it stands.
bool FolderRefuses(int Error) { return Error == EACCES || Error == EPERM; }

void RewriteInPlace(const std::string& Target, const std::string& Text, int FolderError) {
  const int Fd = ::open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (Fd < 0) RaiseInOutError("Cannot create", Target + ".tmp", FolderError);
  if (const int Error = WriteAndClose(Fd, Text)) RaiseInOutError("Cannot write", Target, Error);
  std::fprintf(stderr, "vormaxa: cannot write in the folder of '%s' (%s); saved the file in place\n",
               Target.c_str(), std::strerror(FolderError));
}

// Writes beside the old file and renames over it, so a failed save never leaves half a file. The
// new file keeps the old one's permission bits. When the folder takes no new file but the old
// file is writable, the file is rewritten in place instead (and a note goes to standard error).
void ReplaceFile(const std::string& Path, const std::string& Text) {
  const std::string Target = SaveTarget(Path);
  const std::string Temp = Target + ".tmp";
  struct stat Old {};
  const bool HadFile = ::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);
  ::unlink(Temp.c_str());  // a leftover of a save that was cut short
  const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (Fd < 0) {
    const int Error = errno;
    if (HadFile && FolderRefuses(Error)) {
      RewriteInPlace(Target, Text, Error);
      return;
    }
    RaiseInOutError("Cannot create", Temp, Error);
  }
  if (HadFile && ::fchmod(Fd, Old.st_mode & 07777) != 0) {
    const int Error = errno;
    ::close(Fd);
    ::unlink(Temp.c_str());
    RaiseInOutError("Cannot create", Temp, Error);
  }
  if (const int Error = WriteAndClose(Fd, Text)) {
    ::unlink(Temp.c_str());
    RaiseInOutError("Cannot write", Temp, Error);
  }
  if (std::rename(Temp.c_str(), Target.c_str()) != 0) {
    const int Error = errno;
    ::unlink(Temp.c_str());
    RaiseInOutError("Cannot replace", Target, Error);
  }
}

} // namespace

TKeyTable::~TKeyTable() {
  try {
    SaveToFile(FileName);
  } catch (const std::exception&) {
    // Nobody is left to tell; the old file is still whole.
  }
}

void TKeyTable::Destroy() {
  // A failed save keeps the table bound, so the destructor tries once more.
  SaveToFile(FileName);
  FileName.clear();
}

bool TKeyTable::LoadFromFile(const std::string& AFileName) {
  FileName = AFileName;
  Keys.clear();
  Values.clear();
  FILE* File = std::fopen(AFileName.c_str(), "rb");
  if (!File) {
    if (errno != ENOENT) RaiseInOutError("Cannot open", AFileName, errno);
    FILE* Created = std::fopen(AFileName.c_str(), "wb");
    if (!Created) RaiseInOutError("Cannot create", AFileName, errno);
    if (std::fclose(Created) != 0) RaiseInOutError("Cannot close", AFileName, errno);
    return false;
  }
  TFileCloser Closer(File);
  TLineReader Reader(SplitLines(ReadWholeFile(File, AFileName)));
  while (!Reader.Eof())
    if (Reader.ReadLine().find('{') != std::string::npos) ParseBlock(Reader, "", *this, 0);
  return true;
}

void TKeyTable::SaveToFile(const std::string& AFileName) {
  if (FileName.empty()) return;
  Sort();
  ReplaceFile(AFileName, FormatTable(*this));
}

void TKeyTable::Save() {
  ChangeCount = 0;
  SaveToFile(FileName);
}

void TKeyTable::NoteChange() {
  ++ChangeCount;
  if (AutoSaveAfter != -1 && ChangeCount > AutoSaveAfter) {
    ChangeCount = 0;
    Save();
  }
}

std::string TKeyTable::MakeKey(const std::string& Section, const std::string& Key) {
  return LowerCase(Section.empty() ? ":" + Key : "\\" + Section + ":" + Key);
}

int TKeyTable::IndexOf(const std::string& FullKey) const {
  for (size_t I = 0; I < Keys.size(); ++I)
    if (SameText(Keys[I], FullKey)) return static_cast<int>(I);
  return -1;
}

const std::string* TKeyTable::Find(const std::string& Section, const std::string& Key) const {
  const int Index = IndexOf(MakeKey(Section, Key));
  return Index >= 0 ? &Values[static_cast<size_t>(Index)] : nullptr;
}

void TKeyTable::Store(const std::string& Section, const std::string& Key, const std::string& Value) {
  const std::string Full = MakeKey(Section, Key);
  const int Index = IndexOf(Full);
  if (Index >= 0) {
    Values[static_cast<size_t>(Index)] = Value;
  } else {
    Keys.push_back(Full);
    Values.push_back(Value);
  }
}

std::string TKeyTable::ReadString(const std::string& Section, const std::string& Key,
                                  const std::string& Default) {
  if (const std::string* Value = Find(Section, Key)) return *Value;
  WriteString(Section, Key, Default);
  return Default;
}

void TKeyTable::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  Store(Section, Key, Value);
  NoteChange();
}

int32_t TKeyTable::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) {
  if (const std::string* Value = Find(Section, Key)) return KeyTableStrToInt(*Value);
  WriteInteger(Section, Key, Default);
  return Default;
}

void TKeyTable::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  Store(Section, Key, std::to_string(Value));
  NoteChange();
}

float TKeyTable::ReadFloat(const std::string& Section, const std::string& Key, float Default) {
  if (const std::string* Value = Find(Section, Key)) return KeyTableStrToFloat(*Value);
  WriteFloat(Section, Key, Default);
  return Default;
}

void TKeyTable::WriteFloat(const std::string& Section, const std::string& Key, float Value) {
  Store(Section, Key, KeyTableFloatToStr(Value));
  NoteChange();
}

bool TKeyTable::ReadBool(const std::string& Section, const std::string& Key, bool Default) {
  return (ReadInteger(Section, Key, Default ? 1 : 0) & 0xFF) != 0;
}

void TKeyTable::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteInteger(Section, Key, Value ? 1 : 0);
}

void TKeyTable::Sort() {
  if (Keys.size() < 2) return;
  std::vector<size_t> Order(Keys.size());
  std::iota(Order.begin(), Order.end(), size_t{0});
  // Plain byte order: ':' sorts before '\', so keys outside any section come first.
  std::sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return Keys[A] < Keys[B]; });
  std::vector<std::string> SortedKeys, SortedValues;
  SortedKeys.reserve(Keys.size());
  SortedValues.reserve(Keys.size());
  for (size_t I : Order) {
    SortedKeys.push_back(std::move(Keys[I]));
    SortedValues.push_back(std::move(Values[I]));
  }
  Keys = std::move(SortedKeys);
  Values = std::move(SortedValues);
}

} // namespace vx
