#pragma once
// What every test program on the virtual X server shares: video started once for the whole
// program, as in the game, and a fixture holding one SDL display output with the kit started
// on it. Without xvfb-run (VX_NO_XVFB set) every test skips itself.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "kit/Vexel.h"
#include "platform/DisplaySdl.h"

namespace vx {

class XvfbVideoEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!std::getenv("VX_NO_XVFB")) SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};
inline const auto* const XvfbVideo =
    ::testing::AddGlobalTestEnvironment(new XvfbVideoEnvironment);

class XvfbOutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("VX_NO_XVFB")) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << SDL_GetError();
    KitReset();
    Output = std::make_shared<TSdlDisplayOutput>();
    KitStartup(*Output);
  }
  void TearDown() override {
    Output.reset();
    KitReset();
  }

  std::shared_ptr<TSdlDisplayOutput> Output;
};

} // namespace vx
