// The window's key and mouse handlers. They only change state; the next tick acts on it.
#include "game/Hiscore.h"
#include "game/Main.h"
#include "game/World.h"
#include "kit/TimerVx.h"
#include "support/modDebug.h"

namespace vx {

namespace {

constexpr char KeyEnter = 13;
constexpr char KeyEscape = 27;
constexpr char KeyBackspace = 8;
constexpr char KeySpace = 32;
constexpr size_t NameLength = 12;

// A name may hold what the hiscore file can carry back: codes from 40 up, but no brace, since
// the file's own layout is made of braces and a name holding one loses the entries after it.
bool NameAccepts(char Key) {
  const auto Code = static_cast<unsigned char>(Key);
  return Code >= 40 && Key != '{' && Key != '}';
}

char UpperAsciiOnly(char Key) { return Key >= 'a' && Key <= 'z' ? static_cast<char>(Key - 32) : Key; }

}  // namespace

void TfrmMain::FormKeyPress(char& Key) {
  const char Text[2] = {Key, 0};
  TCallScope Scope("FormKeyPress", "%s", Text);
  if (!CrashText.empty()) {
    // Space picks the game up where it stood; any other key leaves.
    CrashText.clear();
    if (Key != KeySpace) Close();
    return;
  }
  if (NameEntry) {
    NameEntryKey(Key);
    return;
  }
  if (Key == KeySpace && Playing && !GameOver) TogglePause();
  if (Key == 's') ScreenshotRequested = true;
  if (Key == KeyEscape) EscapeKey();
}

void TfrmMain::NameEntryKey(char Key) {
  if (Key == KeyEnter || Key == KeyEscape) {
    // The table is stored before the click sounds: a store that fails leaves the screen silent.
    Hiscores->AcceptHiscores();
    Click();
    NameEntry = false;
    BackToMenus("TECHNOLO.MOD");
  } else if (Key == KeyBackspace) {
    if (!EnteredName.empty()) EnteredName.pop_back();
  } else if (NameAccepts(Key)) {
    EnteredName += UpperAsciiOnly(Key);
    if (EnteredName.size() > NameLength) EnteredName.resize(NameLength);
  }
}

void TfrmMain::EscapeKey() {
  if (!Playing) {
    if (MenuScreen == 0) Close();
    else if (MenuScreen == 4) MenuScreen = 2;
    else if (MenuScreen >= 1 && MenuScreen <= 3) MenuScreen = 0;
  } else if (Paused) {
    // Quitting a paused game ends it, and scores it.
    Death();
  } else if (GameOver) {
    Close();
  } else {
    TogglePause();
  }
  Click();
}

void TfrmMain::TogglePause() {
  Paused = !Paused;
  GameClock->Running = !Paused;
  BallTimer.Enabled = !Paused;
}

void TfrmMain::FormMouseDown(TMouseButton Button, int X, int Y) {
  TCallScope Scope("FormMouseDown", "%d %d", X, Y);
  if (Button == TMouseButton::Left) LeftButton = true;
  if (Button == TMouseButton::Right) RightButton = true;
}

void TfrmMain::FormMouseUp(TMouseButton Button, int X, int Y) {
  TCallScope Scope("FormMouseUp", "%d %d", X, Y);
  if (Button == TMouseButton::Left) LeftButton = false;
  if (Button == TMouseButton::Right) RightButton = false;
}

void TfrmMain::FormMouseMove(int X, int Y) {
  TCallScope Scope("FormMouseMove", "%d %d", X, Y);
  Orb* Player = OrbHead();
  if (Playing && !Paused && !GameOver && Player != nullptr) {
    Player->X = ToSingle(2.0 * X);
    Player->Y = ToSingle(2.0 * Y);
  }
  LastMouseX = X;
  LastMouseY = Y;
}

}  // namespace vx
