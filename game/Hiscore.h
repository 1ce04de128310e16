#pragma once
// The table of the ten best scores, each with a check code that shows whether the entry was edited
// by hand, and its file "vormaxa.hiscore" in key-table format.
//
// Entries are numbered 1 to 10, best first, as on the hiscore screens; every routine that takes or
// returns an entry number uses that numbering, and 0 means "no entry".
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TKeyTable;

struct THiscore {
  std::string Name;   // upper case, at most 12 characters when typed; empty while being named
  int32_t Score = 0;
  uint32_t Check = 0; // CheckCode(Name, Score) unless the entry was edited by hand
};

// The 32-bit check code of a name and a score, built from three CRC-16 values.
uint32_t CheckCode(const std::string& Name, int32_t Score);

// Check as exactly 8 upper-case hexadecimal digits, the way the file and the server see it.
std::string CheckCodeText(uint32_t Check);

// The hiscore file's name, in the folder that keeps the player's data.
inline constexpr const char* HiscoreFileName = "vormaxa.hiscore";

class THiscoreTable {
public:
  static constexpr int32_t EntryCount = 10;

  // FileName: the hiscore file; the game passes HiscoreFileName in the player's data folder,
  // tests pass a path of their own. The table starts with the default entries.
  explicit THiscoreTable(std::string FileName = HiscoreFileName);
  // Releases the key table, which saves the file once more when it was loaded.
  ~THiscoreTable();
  THiscoreTable(const THiscoreTable&) = delete;
  THiscoreTable& operator=(const THiscoreTable&) = delete;

  // Ten fixed names, 250000 down to 25000, each with its matching check code.
  void SetDefaultHiscores();
  // Opens the file (creating it when missing), reads every entry over the current ones, sorts,
  // and writes the completed file back at once.
  void LoadHiscores();
  // Descending by score with the game's own quicksort; equal scores end in the order it gives.
  void SortHiscores();
  // Places a finished game's score (unsigned, as the game hands it over); equal scores go above.
  // Returns the new entry's number, or 0 when the score did not make the table.
  int32_t InsertHiscore(uint32_t NewScore);
  // Gives the typed name to the first entry (from 1) whose Score is 0 or more and equals
  // CurrentScore, with a fresh check code; returns its number, or 0 when none matches.
  int32_t NameHiscore(const std::string& EnteredName, uint32_t CurrentScore);
  // Unnamed entries become "ANONYMOUS" with a fresh check code; then StoreHiscores.
  void AcceptHiscores();
  // Writes every entry into the key table and saves it; nothing before LoadHiscores.
  void StoreHiscores();
  // Shutdown: StoreHiscores, then the key table is released (and saves once more).
  void CloseHiscores();

  // Whether the entry's stored check code matches its name and score.
  bool HiscoreIsGenuine(int32_t Number) const;

  // Entry Number (1..10); out-of-range numbers are a programming error (std::out_of_range).
  const THiscore& Entry(int32_t Number) const;
  THiscore& Entry(int32_t Number);
  const std::string& FileName() const { return Path; }

private:
  void QuickSort(int32_t Low, int32_t High);
  void RepairBracesInFile() const;

  std::array<THiscore, EntryCount> Entries;
  std::string Path;
  std::unique_ptr<TKeyTable> Keys;
};

} // namespace vx
