#include "game/Hiscore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "support/modCRC.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

constexpr const char* HiscoreSection = "hiscore";

// Our own ten; the table's shape (250000 down to 25000) is the game's.
constexpr std::array<const char*, THiscoreTable::EntryCount> DefaultNames = {
    "ORBITER", "PULSAR", "QUASAR", "NEBULA", "COMET", "METEOR", "ZENITH", "PHOTON", "GRAVITON", "DRIFTER"};

std::string EntryKey(int32_t Number, const char* Suffix) {
  return std::to_string(Number) + Suffix;
}

// 1 to 8 significant hexadecimal digits (leading zeros free); anything else is not a check code.
std::optional<uint32_t> ParseCheckCode(const std::string& Text) {
  if (Text.empty()) return std::nullopt;
  uint64_t Value = 0;
  for (char Ch : Text) {
    int Digit;
    if (Ch >= '0' && Ch <= '9') Digit = Ch - '0';
    else if (Ch >= 'A' && Ch <= 'F') Digit = Ch - 'A' + 10;
    else if (Ch >= 'a' && Ch <= 'f') Digit = Ch - 'a' + 10;
    else return std::nullopt;
    Value = Value * 16 + static_cast<uint64_t>(Digit);
    if (Value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(Value);
}

// Braces inside a quoted value end or open a block when the file is read back, which throws away
// every entry after it. Typed names may hold them (any code from 40 up is accepted), so they are
// turned into parentheses before they reach the table.
std::string WithoutBraces(std::string Text) {
  for (char& Ch : Text) {
    if (Ch == '{') Ch = '(';
    else if (Ch == '}') Ch = ')';
  }
  return Text;
}

// The same repair for a file edited by hand: braces between the quotes of a line become
// parentheses. Lines end where the key table ends them, at LF: a CR inside a line is text.
// Returns whether anything changed.
bool RepairQuotedBraces(std::string& Text) {
  bool InQuotes = false;
  bool Changed = false;
  for (char& Ch : Text) {
    if (Ch == '\n') InQuotes = false;
    else if (Ch == '"') InQuotes = !InQuotes;
    else if (InQuotes && (Ch == '{' || Ch == '}')) {
      Ch = Ch == '{' ? '(' : ')';
      Changed = true;
    }
  }
  return Changed;
}

} // namespace

uint32_t CheckCode(const std::string& Name, int32_t Score) {
  TCallScope Scope("CheckCode", "%s %d", Name.c_str(), Score);
  const size_t Half = Name.size() / 2;
  // The second part starts at position Half counted from 1, so it overlaps the first by one
  // character; position 0 counts as 1.
  const size_t SecondStart = Half == 0 ? 0 : Half - 1;
  const uint32_t A = CRC16(std::string_view(Name).substr(0, Half));
  const uint32_t B = CRC16(std::string_view(Name).substr(SecondStart));
  const uint32_t C = CRC16(std::to_string(Score));
  return A + B * 65536u + C;
}

std::string CheckCodeText(uint32_t Check) {
  char Text[9];
  std::snprintf(Text, sizeof Text, "%08X", Check);
  return Text;
}

THiscoreTable::THiscoreTable(std::string FileName) : Path(std::move(FileName)) {
  SetDefaultHiscores();
}

THiscoreTable::~THiscoreTable() = default;

void THiscoreTable::SetDefaultHiscores() {
  for (int32_t I = 1; I <= EntryCount; ++I) {
    THiscore& E = Entry(I);
    E.Name = DefaultNames[static_cast<size_t>(I - 1)];
    E.Score = (11 - I) * 25000;
    E.Check = CheckCode(E.Name, E.Score);
  }
}

void THiscoreTable::RepairBracesInFile() const {
  std::string Text;
  {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return;
    Text.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    if (In.bad()) return;
  }
  if (!RepairQuotedBraces(Text)) return;
  // Written beside the file and renamed over it, so a failed write never leaves half a table.
  const std::string Temporary = Path + ".tmp";
  {
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    Out.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    Out.close();
    if (!Out) {
      std::error_code Ignored;
      std::filesystem::remove(Temporary, Ignored);
      return;
    }
  }
  std::error_code Failed;
  std::filesystem::rename(Temporary, Path, Failed);
  if (Failed) std::filesystem::remove(Temporary, Failed);
}

void THiscoreTable::LoadHiscores() {
  RepairBracesInFile();
  Keys = std::make_unique<TKeyTable>();
  Keys->LoadFromFile(Path);
  Keys->WriteString("game", "name", "Vormaxa");
  for (int32_t N = 1; N <= EntryCount; ++N) {
    THiscore& E = Entry(N);
    E.Name = Keys->ReadString(HiscoreSection, EntryKey(N, "_name"), E.Name);
    E.Score = Keys->ReadInteger(HiscoreSection, EntryKey(N, "_score"), E.Score);
    const std::string CheckText = Keys->ReadString(HiscoreSection, EntryKey(N, "_CheckCode"), CheckCodeText(E.Check));
    // A check code that is not hexadecimal keeps the one the entry had, so an edited entry still
    // shows as not genuine instead of stopping the start-up.
    if (auto Parsed = ParseCheckCode(CheckText)) E.Check = *Parsed;
  }
  SortHiscores();
  Keys->Save();
}

void THiscoreTable::SortHiscores() {
  QuickSort(1, EntryCount);
}

// The game's quicksort, step for step: which of two equal scores ends above depends on it.
void THiscoreTable::QuickSort(int32_t Low, int32_t High) {
  int32_t I;
  do {
    I = Low;
    int32_t J = High;
    int32_t P = (Low + High) / 2;
    do {
      while (Entry(I).Score > Entry(P).Score) ++I;
      while (Entry(J).Score < Entry(P).Score) --J;
      if (I <= J) {
        std::swap(Entry(I), Entry(J));
        if (P == I) P = J;
        else if (P == J) P = I;
        ++I;
        --J;
      }
    } while (I <= J);
    if (Low < J) QuickSort(Low, J);
    Low = I;
  } while (I < High);
}

int32_t THiscoreTable::InsertHiscore(uint32_t NewScore) {
  int32_t Place = 0;
  for (int32_t I = 1; I <= EntryCount; ++I) {
    if (static_cast<int64_t>(Entry(I).Score) <= static_cast<int64_t>(NewScore)) {
      Place = I;
      break;
    }
  }
  if (Place == 0) return 0;
  for (int32_t I = EntryCount; I > Place; --I) Entry(I) = std::move(Entry(I - 1));
  THiscore& E = Entry(Place);
  E.Name.clear();
  // A score past the signed range is stored wrapped, as the game's 32-bit field held it.
  E.Score = static_cast<int32_t>(NewScore);
  E.Check = CheckCode(E.Name, E.Score);
  return Place;
}

int32_t THiscoreTable::NameHiscore(const std::string& EnteredName, uint32_t CurrentScore) {
  for (int32_t I = 1; I <= EntryCount; ++I) {
    THiscore& E = Entry(I);
    if (E.Score >= 0 && static_cast<int64_t>(E.Score) == static_cast<int64_t>(CurrentScore)) {
      E.Name = WithoutBraces(EnteredName);
      E.Check = CheckCode(E.Name, E.Score);
      return I;
    }
  }
  return 0;
}

void THiscoreTable::AcceptHiscores() {
  for (THiscore& E : Entries) {
    if (!E.Name.empty()) continue;
    E.Name = "ANONYMOUS";
    E.Check = CheckCode(E.Name, E.Score);
  }
  StoreHiscores();
}

void THiscoreTable::StoreHiscores() {
  if (!Keys) return;
  Keys->WriteString("game", "name", "Vormaxa");
  for (int32_t N = 1; N <= EntryCount; ++N) {
    const THiscore& E = Entry(N);
    Keys->WriteString(HiscoreSection, EntryKey(N, "_name"), E.Name);
    Keys->WriteInteger(HiscoreSection, EntryKey(N, "_score"), E.Score);
    Keys->WriteString(HiscoreSection, EntryKey(N, "_CheckCode"), CheckCodeText(E.Check));
  }
  Keys->Save();
}

void THiscoreTable::CloseHiscores() {
  StoreHiscores();
  if (Keys) Keys->Destroy();
  Keys.reset();
}

bool THiscoreTable::HiscoreIsGenuine(int32_t Number) const {
  const THiscore& E = Entry(Number);
  return CheckCode(E.Name, E.Score) == E.Check;
}

const THiscore& THiscoreTable::Entry(int32_t Number) const {
  if (Number < 1 || Number > EntryCount) throw std::out_of_range("hiscore entry " + std::to_string(Number));
  return Entries[static_cast<size_t>(Number - 1)];
}

THiscore& THiscoreTable::Entry(int32_t Number) {
  return const_cast<THiscore&>(std::as_const(*this).Entry(Number));
}

} // namespace vx
