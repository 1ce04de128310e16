#pragma once
// Shared pieces of the server tests: a scratch folder, a ten-entry table, a canvas that draws
// nothing, and one whole submission from the game's own client.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/Submit.h"

namespace vx::testing {

inline std::filesystem::path ScratchDir() {
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Name = Info ? std::string(Info->test_suite_name()) + "_" + Info->name() : "server";
  for (char& C : Name)
    if (C == '/') C = '_';
  // The process id keeps two builds' test runs at the same time apart.
  const auto Dir = std::filesystem::temp_directory_path() / "vormaxa-server-tests" /
                   (Name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  return Dir;
}

inline std::vector<THiscore> TenEntries(const std::string& Prefix = "PILOT") {
  std::vector<THiscore> Entries;
  for (int32_t i = 1; i <= 10; ++i) {
    THiscore E{Prefix + std::to_string(i), (11 - i) * 12345, 0};
    E.Check = CheckCode(E.Name, E.Score);
    Entries.push_back(E);
  }
  return Entries;
}

class TNullCanvas : public ISubmitCanvas {
public:
  int32_t Width() const override { return 800; }
  int32_t Height() const override { return 600; }
  void FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void Rectangle(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void SetFont(const std::string&, int32_t, int32_t, int32_t) override {}
  void TextOut(int32_t, int32_t, const std::string&, uint32_t) override {}
  void Flip() override {}
};

// The game's submission against Host:Port, without its pauses.
inline TSubmitOutcome SubmitTable(uint16_t Port, const std::vector<THiscore>& Entries,
                                  const std::string& Host = "127.0.0.1") {
  TUdpClient Udp(Host, Port);
  TNullCanvas Canvas;
  TSubmitHooks Hooks;
  Hooks.Wait = [](uint32_t) {};
  Hooks.ReplyTimeoutMs = 3000;
  return HiScore_Submit(Canvas, Udp, Entries, Hooks);
}

} // namespace vx::testing
