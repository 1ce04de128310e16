#pragma once
// A headless game for tests: the replay tool's window without a screen, a fresh working folder per
// test, and helpers that set up exactly the orbs a test needs. The spawner stays off unless a test
// turns it on, so orb counts are the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/replay/HeadlessGame.h"

namespace vx::testing {

class TGameRig : public THeadlessGame {
public:
  explicit TGameRig(uint32_t seed = 1, const std::string& workDir = "")
      : THeadlessGame(seed, workDir.empty() ? MakeWorkDir(seed) : workDir) {
    RunSpawner = false;
  }

  // Leaves only the player's orb, so a test places exactly the orbs it needs.
  void ClearAllButPlayer() {
    Orb* player = Game->OrbHead();
    while (player && player->Next) Game->World->KillBall(player->Next);
  }

  // An orb at rest at (x, y) field units; Kind 0 white, 1 red.
  Orb* PlaceOrb(float x, float y, int32_t kind, float mass = 10.0f) {
    Orb* orb = Game->World->AddBall();
    orb->X = x;
    orb->Y = y;
    orb->Mass = mass;
    orb->Radius = 2.0f * mass;
    orb->Kind = kind;
    return orb;
  }

  uint32_t FramePixel(int x, int y) const { return Output->FramePixel(x, y); }

  static std::string MakeWorkDir(uint32_t seed) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "rig";
    for (char& c : name)
      if (c == '/') c = '_';
    const auto dir = std::filesystem::temp_directory_path() / "vormaxa-tests" /
                     (name + "_" + std::to_string(seed));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
  }
};

}  // namespace vx::testing
