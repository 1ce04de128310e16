// What the menus, the HUD and the pause overlay cost per tick, each beside the cost of clearing
// the frame once (the baseline every tick pays).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "game/Main.h"
#include "kit/BufferVx.h"
#include "kit/InputVx.h"
#include "kit/Vexel.h"
#include "platform/Display.h"
#include "support/Clock.h"

namespace {

using namespace vx;

// A window without a screen, on the main menu.
struct TScreensRig {
  // Members are built in declaration order, which matches the order here: Output exists before
  // Display uses it, and Display exists before the three buffers and Input are made from it. Game
  // is declared last, so it is destroyed first, while everything it points to still exists.
  TScreensRig()
      : Output(std::make_shared<TMemoryDisplayOutput>(32)),
        Display(std::make_unique<TVexel>(Output, 800, 600)),
        Frame(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        Overlay(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        Trail(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        Input(std::make_unique<TInputVx>(Output)) {
    TMainServices S;
    S.Clock = &Clock;
    S.Seed = 1;
    S.Display = Display.get();
    S.FrameBuffer = Frame.get();
    S.OverlayBuffer = Overlay.get();
    S.TrailBuffer = Trail.get();
    S.Input = Input.get();
    S.Sound = &Sound;
    S.UserDataDir = S.ScreenshotDir = std::filesystem::temp_directory_path().string();
    // S is moved into the game, so it must be filled completely before this line. SetupTitle runs
    // only after the game holds all its services.
    Game = std::make_unique<TfrmMain>(std::move(S));
    Game->SetupTitle();
    Output->CursorX = 50;
    Output->CursorY = 50;
  }
  // Clock and Sound are declared before Game, so their addresses are valid when the constructor
  // passes them in. They also outlive the game.
  TManualClock Clock{1000};
  TSoundShared Sound;
  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;
  std::unique_ptr<TBufferVx> Frame, Overlay, Trail;
  std::unique_ptr<TInputVx> Input;
  std::unique_ptr<TfrmMain> Game;
};

// Clearing once per tick is the floor every screen below pays. Clearing to 0 each time keeps every
// iteration identical.
void BM_ClearFrameBaseline(benchmark::State& State) {
  TScreensRig Rig;
  for (auto _ : State) {
    Rig.Frame->Clear(0);
    benchmark::DoNotOptimize(Rig.Frame->Bits);
  }
}
BENCHMARK(BM_ClearFrameBaseline);

void BM_TitleAndMenu(benchmark::State& State) {
  TScreensRig Rig;
  // The argument picks the menu screen: 0, 2 and 3, as registered at 555. DrawTitle runs first so
  // each iteration draws a whole title frame.
  Rig.Game->MenuScreen = static_cast<int>(State.range(0));
  for (auto _ : State) {
    Rig.Game->DrawTitle();
    benchmark::DoNotOptimize(Rig.Game->DrawMenuScreens());
  }
}
BENCHMARK(BM_TitleAndMenu)->Arg(0)->Arg(2)->Arg(3);

void BM_HudTwice(benchmark::State& State) {
  TScreensRig Rig;
  Rig.Game->LastMouseX = 400;
  Rig.Game->LastMouseY = 300;
  // The mouse is placed at the centre of the 800 x 600 frame before NewGame, so the HUD is drawn
  // over a started game.
  Rig.Game->NewGame();
  for (auto _ : State) {
    // Two draws per iteration, so the reported time covers two HUD draws. Halve it for one.
    Rig.Game->DrawUI();
    Rig.Game->DrawUI();
  }
}
BENCHMARK(BM_HudTwice);

void BM_PauseOverlay(benchmark::State& State) {
  TScreensRig Rig;
  for (auto _ : State) Rig.Game->DrawPauseOverlay();
}
BENCHMARK(BM_PauseOverlay);

}  // namespace

// There is no ratio reporter here. Compare each figure with BM_ClearFrameBaseline in the console
// output by hand.
BENCHMARK_MAIN();
