// The HUD, titles, menu screens and crash screen of the game window: to be filled by the menus.
#include "game/Main.h"

namespace vx {

void TfrmMain::DrawUI() {}

void TfrmMain::DrawBonusCaption() {}

void TfrmMain::DrawPauseOverlay() {}

void TfrmMain::DrawTitle() {}

bool TfrmMain::DrawMenuScreens() { return false; }

void TfrmMain::DrawCrashScreen() {}

void TfrmMain::SetupTitle() {}

}  // namespace vx
