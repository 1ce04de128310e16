#pragma once
// The game's settings store: values addressed by section and key, kept in the brace-and-quote text
// file the game has always written ("vormaxa.settings", "vormaxa.hiscore").
#include <cstdint>
#include <string>
#include <vector>

#include "support/FileError.h"

namespace vx {

class TKeyTable {
public:
  TKeyTable() = default;
  // Saves once more when the table was loaded. A destructor cannot report, so a failure here is
  // swallowed; call Destroy first where the error matters.
  ~TKeyTable();
  TKeyTable(const TKeyTable&) = delete;
  TKeyTable& operator=(const TKeyTable&) = delete;

  // The final save of the table (may raise EInOutError); afterwards the destructor saves nothing.
  void Destroy();

  // True when the file existed and was read; a missing file is created empty.
  bool LoadFromFile(const std::string& AFileName);
  // Does nothing while the table was never loaded. Raises EInOutError; the old file then stays intact.
  void SaveToFile(const std::string& AFileName);
  void Save();
  void NoteChange();

  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default);
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default);
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
  float ReadFloat(const std::string& Section, const std::string& Key, float Default);
  void WriteFloat(const std::string& Section, const std::string& Key, float Value);
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default);
  void WriteBool(const std::string& Section, const std::string& Key, bool Value);

  void Sort();
  static std::string MakeKey(const std::string& Section, const std::string& Key);

  std::vector<std::string> Keys;
  std::vector<std::string> Values;
  int32_t ChangeCount = 0;
  std::string FileName;
  int32_t AutoSaveAfter = -1;

private:
  int IndexOf(const std::string& FullKey) const;
  const std::string* Find(const std::string& Section, const std::string& Key) const;
  void Store(const std::string& Section, const std::string& Key, const std::string& Value);
};

// The text conversions of the file, shared with anything that must read or write the same text.
// Leading blanks, sign, decimal or $/x/0x hexadecimal; invalid text gives the digits before it.
int32_t KeyTableStrToInt(const std::string& Text);
// General format, 15 significant digits, '.' as decimal separator.
std::string KeyTableFloatToStr(float Value);
// Surrounding blanks allowed; text that does not parse gives 0.
float KeyTableStrToFloat(const std::string& Text);

} // namespace vx
