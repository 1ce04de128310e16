// The HUD, titles, menu screens and crash screen of the game window. Every screen is redrawn from
// the game state each tick; a set LeftButton is a click at the cursor, taken once and cleared at
// the end of the screen's block, so holding the button clicks once.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "game/Hiscore.h"
#include "game/Main.h"
#include "game/Sound.h"
#include "game/Submit.h"
#include "kit/BufferVx.h"
#include "kit/InputVx.h"
#include "kit/TimerVx.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

// The menu typeface, its weight and character set; MenuFontOn applies them with only the height
// varying from call to call.
constexpr const char* MenuFont = "WST_Engl";
constexpr int32_t MenuWeight = 400;
constexpr int32_t MenuCharSet = 2;
// Pure black is also the overlay's transparent key: Header and DrawMainMenu clear the overlay to 0
// and DrawKeyed drops every pixel still at 0.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;
// Survives the keyed copy of the overlay, whose key is black.
constexpr uint32_t NearBlack = 0x000001;
constexpr uint32_t ItemBlue = 0x003FFF;
constexpr uint32_t OptionGreen = 0x00FF3F;
constexpr uint32_t HeaderGreen = 0x3FFF00;
constexpr uint32_t Genuine = 0x00FF00;
constexpr uint32_t Tampered = 0xFF0000;
// The last character of the menu font: the typing cursor and the submission's progress block.
constexpr char CursorChar = 127;

void MenuFontOn(TBufferVx& Buffer, int32_t Height) {
  Buffer.SetFont(MenuFont, MenuWeight, MenuCharSet, Height);
}

// Right-aligned in eight columns, so the scores line up at x 490; sixteen bytes hold any int32_t
// with its sign and the terminator.
std::string ScoreText(int32_t Score) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%8d", Score);
  return Text;
}

}  // namespace

// Scales the colour by 0.9 ± 0.1, swinging at 4 radians per second of game time; a Phase of pi
// makes the colour dim while the others brighten.
uint32_t TfrmMain::Pulse(uint32_t Color, double Phase) const {
  return ScaleColor(Color, ToSingle(std::sin(4.0 * GameTime() + Phase) * 0.1 + 0.9));
}

// The mean of the two peak meters, which Sound's Meter raises with values it caps at 1.
float TfrmMain::MusicLevel() const {
  return ToSingle((static_cast<double>(Sound.PeakLeft.load(std::memory_order_relaxed)) +
                   Sound.PeakRight.load(std::memory_order_relaxed)) /
                  2.0);
}

// Nine black copies on a 3×3 grid two pixels apart, then the coloured text over the centre copy.
void TfrmMain::TextShadow(int X, int Y, const std::string& Text, uint32_t Color) {
  for (int J = -1; J <= 1; ++J)
    for (int K = -1; K <= 1; ++K) FrameBuffer->TextOut(X + 2 * J, Y + 2 * K, Text, Black);
  FrameBuffer->TextOut(X, Y, Text, Color);
}

// The outline uses NearBlack so it survives DrawKeyed on the overlay, where pure black is dropped.
// Sparse stamps four offsets instead of the full 3×3 grid of nine.
void TfrmMain::TextOutline(TBufferVx& Target, int X, int Y, const std::string& Text,
                           uint32_t Color, int Step, bool Sparse) {
  static constexpr int SparseOffsets[4][2] = {{-1, 0}, {-1, 1}, {1, -1}, {1, 0}};
  if (Sparse) {
    for (const auto& O : SparseOffsets)
      Target.TextOut(X + Step * O[0], Y + Step * O[1], Text, NearBlack);
  } else {
    for (int J = -1; J <= 1; ++J)
      for (int K = -1; K <= 1; ++K) Target.TextOut(X + Step * J, Y + Step * K, Text, NearBlack);
  }
  Target.TextOut(X, Y, Text, Color);
}

// The overlay is cleared to the key colour first, so only the header and its outline reach the
// frame.
void TfrmMain::Header(int X, int Y, const std::string& Text) {
  OverlayBuffer->Clear(0);
  MenuFontOn(*OverlayBuffer, 48);
  TextOutline(*OverlayBuffer, X, Y, Text, Pulse(HeaderGreen), 3, false);
  OverlayBuffer->DrawKeyed(*FrameBuffer, 0, 0, 0);
}

// Drawn largest first, each smaller square lying over the last: black 4, white 3, black 2 pixels
// around the mouse.
void TfrmMain::DrawCursor() {
  // The system cursor is hidden; this square is the only pointer in the menus.
  static constexpr struct {
    int Size;
    uint32_t Color;
  } Frames[3] = {{4, Black}, {3, White}, {2, Black}};
  for (const auto& F : Frames) {
    const int X = Input->MouseX();
    const int Y = Input->MouseY();
    FrameBuffer->Rectangle(X - F.Size, Y - F.Size, X + F.Size, Y + F.Size, F.Color);
  }
}

// The overlay, turned and swollen by the music, onto the middle of the picture.
void TfrmMain::DrawShakenOverlay() {
  // At a music level of 0 the overlay is drawn unscaled and unturned; at 1 it is 1.2 times larger
  // and turned by a random amount within ±0.5.
  const double Level = MusicLevel();
  const float Scale = ToSingle(1.0 + Level * 0.2);
  const float Angle = ToSingle((Rand.Random() - 0.5) * Level);
  OverlayBuffer->DrawRotated(*FrameBuffer, FrameBuffer->Width / 2, FrameBuffer->Height / 2, Scale,
                             Angle, 0);
}

// Only a pending click counts. Edges are exclusive: ItemHit(240) takes cursor rows 241 to 279, so
// items 60 apart never overlap.
bool TfrmMain::ItemHit(int Y, int Left, int Right) const {
  if (!LeftButton) return false;
  const int X = Input->MouseX();
  const int CursorY = Input->MouseY();
  return Left < X && X < Right && Y < CursorY && CursorY < Y + 40;
}

void TfrmMain::Click() { Sound.ClickLevel.store(1.0f, std::memory_order_relaxed); }

// The bar is 200 pixels wide from x 16 to 216, and Energy is kept within 0..200 by PlayerStep, so
// the filled part never passes the frame. Example: Energy 50 fills x 16..66.
void TfrmMain::DrawUI() {
  if (!Playing) return;
  TCallScope Scope("TimerTimer.DrawUI");
  FrameBuffer->FillRect(14, 14, 218, 34, Black);
  FrameBuffer->FillRect(16, 16, 216, 32, 0x00003F);
  FrameBuffer->FillRect(16, 16, GameRound(Energy) + 16, 32, 0x0000FF);
  const double Peaks = static_cast<double>(Sound.PeakLeft.load(std::memory_order_relaxed)) +
                       Sound.PeakRight.load(std::memory_order_relaxed);
  // The HUD's brightness follows the music: 0.5 of full green when both peaks are 0, rising by 0.4
  // per unit of the peak sum.
  const uint32_t Hud = ScaleColor(Genuine, ToSingle(Peaks / 2.5 + 0.5));
  MenuFontOn(*FrameBuffer, 32);
  const std::string Universe = "UNIVERSE ENERGY: " + std::to_string(UniverseEnergy);
  TextShadow(250, 16, "SCORE: " + std::to_string(ScoreShadow), Black);
  TextShadow(400, 16, Universe, Black);
  // The coloured score is the real one; the shadow above is only its running copy.
  FrameBuffer->TextOut(250, 16, "SCORE: " + std::to_string(ScoreNow()), Hud);
  FrameBuffer->TextOut(400, 16, Universe, Hud);
}

void TfrmMain::DrawBonusCaption() {
  OverlayBuffer->Clear(0);
  MenuFontOn(*OverlayBuffer, 64);
  // Positive from 0 to 3 seconds of game time after the bonus, peaking at 4 at 1.5 seconds.
  // Negative values are clamped to 0, giving an invisible caption.
  const double Fade = std::sin((GameTime() - BonusTime) / 3.0 * std::numbers::pi) * 4.0;
  TextOutline(*OverlayBuffer, 25, 50, BonusText, ScaleColor(White, ToSingle(std::max(0.0, Fade))),
              4, true);
  DrawShakenOverlay();
}

void TfrmMain::DrawPauseOverlay() {
  FrameBuffer->Grayscale();
  // Only quality levels up to 2 add the glitch: the frame is copied into the overlay, maybe
  // mirrored, cut by a black band of random height below 128 pixels, then blended back over the
  // frame at 40.
  if (GraphicLevel <= 2) {
    FrameBuffer->Draw(*OverlayBuffer, 0, 0);
    if (Rand.RandInt(2) == 0) OverlayBuffer->MirrorHorizontal();
    if (Rand.RandInt(2) == 0) OverlayBuffer->MirrorVertical();
    const int Y0 = Rand.RandInt(FrameBuffer->Height);
    OverlayBuffer->FillRect(0, Y0, OverlayBuffer->Width, Y0 + Rand.RandInt(128), Black);
    OverlayBuffer->DrawBlended(*FrameBuffer, 0, 0, 40);
  }
  MenuFontOn(*FrameBuffer, 128);
  FrameBuffer->TextOut(130, 200, "GAME PAUSED", Genuine);
  // Every other row is blacked out for a scan-line look, over the text as well.
  for (int Y = 0; Y < FrameBuffer->Height; Y += 2) FrameBuffer->HLine(0, FrameBuffer->Width - 1, Y, Black);
}

void TfrmMain::DrawTitle() {
  OverlayBuffer->Clear(0);
  MenuFontOn(*OverlayBuffer, 128);
  TextOutline(*OverlayBuffer, 130, 50, "VORMAXA", White, 4, true);
  DrawShakenOverlay();
}

// Each test reads MenuScreen afresh, so a click that switches screens draws the new screen in the
// same tick. LeftButton is already cleared by then, so the click cannot fire twice. Screens 0–4
// belong to the menus, 5 and 6 to a finished game still marked Playing.
bool TfrmMain::DrawMenuScreens() {
  if (!Playing && MenuScreen == 0) DrawMainMenu();
  CheckMemory();
  if (!Playing && MenuScreen == 1) DrawNewGameScreen();
  if (!Playing && MenuScreen == 2) DrawOptionsScreen();
  CheckMemory();
  if (!Playing && MenuScreen == 4) DrawExtraOptionsScreen();
  if (!Playing && MenuScreen == 3) DrawHiscoreScreen();
  if (Playing && MenuScreen == 5 && DrawNewHiscoreScreen()) return true;
  if (Playing && MenuScreen == 6) DrawGameOverScreen();
  return false;
}

void TfrmMain::DrawMainMenu() {
  OverlayBuffer->Clear(0);
  MenuFontOn(*OverlayBuffer, 48);
  // Breathes in counter-phase to the items below.
  TextOutline(*OverlayBuffer, 120, 150, "VORMAXA BY QUILLMOOR", Pulse(HeaderGreen, std::numbers::pi),
              3, false);
  OverlayBuffer->DrawKeyed(*FrameBuffer, 0, 0, 0);
  MenuFontOn(*FrameBuffer, 48);
  const uint32_t Color = Pulse(ItemBlue);
  TextShadow(250, 240, "Start new game", Color);
  TextShadow(310, 300, "Options", Color);
  TextShadow(300, 360, "Hiscores", Color);
  TextShadow(334, 420, "Exit", Color);
  DrawCursor();
  if (ItemHit(240)) {
    Click();
    MenuScreen = 1;
  }
  if (ItemHit(300)) {
    Click();
    MenuScreen = 2;
  }
  if (ItemHit(360)) {
    Click();
    MenuScreen = 3;
  }
  // Exit is hit-tested last, after the other items have had their chance.
  if (ItemHit(420)) Close();  // leaving makes no click
  LeftButton = false;
}

void TfrmMain::DrawNewGameScreen() {
  static constexpr struct {
    const char* Text;
    int X, Y;
    float Difficulty;
  } Levels[4] = {{"Easy", 350, 240, 0.5f},
                 {"Normal", 335, 300, 1.0f},
                 {"Hard", 350, 360, 3.0f},
                 {"Very Hard!", 300, 420, 5.0f}};
  Header(260, 150, "START NEW GAME");
  MenuFontOn(*FrameBuffer, 48);
  const uint32_t Color = Pulse(ItemBlue);
  for (const auto& L : Levels) TextShadow(L.X, L.Y, L.Text, Color);
  DrawCursor();
  // Levels are 60 pixels apart, so at most one click lands here per tick.
  for (const auto& L : Levels) {
    if (!ItemHit(L.Y)) continue;
    Click();
    Difficulty = L.Difficulty;
    NewGame();
  }
  LeftButton = false;
}

void TfrmMain::DrawOptionsScreen() {
  static constexpr const char* Quality[4] = {"", "GFX quality: high", "GFX quality: medium",
                                             "GFX quality: low"};
  Header(320, 150, "OPTIONS");
  const float Volume = Sound.Volume.load(std::memory_order_relaxed);
  const bool FullScreen = Settings != nullptr && Settings->ReadBool("settings", "fullscreen", false);
  MenuFontOn(*FrameBuffer, 48);
  const uint32_t Line = Pulse(OptionGreen);
  TextShadow(220, 240, "Game volume: " + std::to_string(GameRound(Volume * 100.0)) + "%", Line);
  TextShadow(220, 300, GraphicLevel >= 1 && GraphicLevel <= 3 ? Quality[GraphicLevel] : "", Line);
  TextShadow(240, 360, FullScreen ? "Fullscreen: yes" : "Fullscreen: no", Line);
  TextShadow(240, 420, "Extra settings", Line);
  TextShadow(240, 480, "Return to menu", Pulse(ItemBlue));
  DrawCursor();
  if (ItemHit(240)) {
    Click();
    // Steps of 0.1 wrap to silence past 1.0. The 1.01 bound absorbs float drift, so a level of
    // about 1.0 still shows as 100% before the next click gives 0.
    const float Louder = ToSingle(static_cast<double>(Volume) + 0.1);
    Sound.Volume.store(Louder > 1.01f ? 0.0f : Louder, std::memory_order_relaxed);
  }
  if (ItemHit(300)) {
    Click();
    // Cycles 1, 2, 3, 1. Any level outside 1..3 also becomes 1 on the next click, and meanwhile
    // shows an empty line.
    GraphicLevel = GraphicLevel + 1 > 3 ? 1 : GraphicLevel + 1;
  }
  if (ItemHit(360)) {
    Click();
    // Takes effect at the next start.
    if (Settings != nullptr) Settings->WriteBool("settings", "fullscreen", !FullScreen);
  }
  if (ItemHit(420)) {
    Click();
    MenuScreen = 4;
  }
  if (ItemHit(480)) {
    Click();
    MenuScreen = 0;
  }
  LeftButton = false;
}

void TfrmMain::DrawExtraOptionsScreen() {
  Header(250, 150, "EXTRA OPTIONS");
  const double Bass = Sound.BassLowGain.load(std::memory_order_relaxed);
  MenuFontOn(*FrameBuffer, 48);
  const uint32_t Line = Pulse(OptionGreen);
  TextShadow(220, 240, "Master bass: " + std::to_string(GameRound(Bass * 100.0)) + "%", Line);
  TextShadow(170, 300, "Change background music", Line);
  TextShadow(220, 360, "Sumbit hiscores...", Line);
  TextShadow(340, 420, "Back", Pulse(ItemBlue));
  DrawCursor();
  if (ItemHit(240)) {
    Click();
    // Steps of 0.2 from 0 up to 4.0 (shown as 400%), and the next click returns to 0.
    const double More = Bass + 0.2;
    Sound.BassLowGain.store(More > 4.01 ? 0.0 : More, std::memory_order_relaxed);
  }
  if (ItemHit(300)) {
    Click();
    // Asks the sound code for the next song after the one now playing. Any name outside the
    // four-song cycle, SCOTTY.MOD included, leads to THECONF.MOD.
    PlayBGSong(TSound::NextBackgroundSong(CurrentSong ? CurrentSong() : BGSong));
  }
  if (ItemHit(360)) {
    Click();
    SubmitHiscores();
  }
  if (ItemHit(420)) {
    Click();
    MenuScreen = 2;
  }
  LeftButton = false;
}

// The ten entries in black copies, then in their colour: green when the check code matches, red
// when the entry was edited by hand. Marked (1..10) carries the typing cursor.
void TfrmMain::DrawHiscoreLines(int Left, int Marked, bool TamperMusic) {
  MenuFontOn(*FrameBuffer, 40);
  for (int L = 1; L <= THiscoreTable::EntryCount; ++L) {
    const THiscore& E = Hiscores->Entry(L);
    // Row L's top is at y 30·L + 60, so entry 1 sits at 90 and entry 10 at 360;
    // WatchEntryUnderCursor relies on this spacing.
    const std::string Name = L == Marked ? E.Name + CursorChar : E.Name;
    for (int J = -1; J <= 1; ++J)
      for (int K = -1; K <= 1; ++K) {
        FrameBuffer->TextOut(Left + 3 * J, 30 * L + 60 + 3 * K, Name, Black);
        FrameBuffer->TextOut(490 + 3 * J, 30 * L + 60 + 3 * K, ScoreText(E.Score), Black);
      }
  }
  MenuFontOn(*FrameBuffer, 48);
  if (Marked == 0) {
    FrameBuffer->TextOut(100, 420, "Return to menu", Pulse(ItemBlue));
    FrameBuffer->TextOut(420, 420, "Submit hiscores", Pulse(OptionGreen));
  } else {
    FrameBuffer->TextOut(320, 420, "Accept", Pulse(ItemBlue));
  }
  MenuFontOn(*FrameBuffer, 40);
  for (int L = 1; L <= THiscoreTable::EntryCount; ++L) {
    const THiscore& E = Hiscores->Entry(L);
    const bool Ok = Hiscores->HiscoreIsGenuine(L);
    const uint32_t Color = Pulse(Ok ? Genuine : Tampered, L / 2.0);
    // A tampered entry switches the music to SCOTTY.MOD, but only where TamperMusic is set, and
    // only if that song is not already playing, so the song is not restarted each tick.
    if (!Ok && TamperMusic && (CurrentSong ? CurrentSong() : BGSong) != "SCOTTY.MOD")
      PlayBGSong("SCOTTY.MOD");
    FrameBuffer->TextOut(Left, 30 * L + 60, L == Marked ? E.Name + CursorChar : E.Name, Color);
    FrameBuffer->TextOut(490, 30 * L + 60, ScoreText(E.Score), Color);
    // Check codes are shown only on the plain hiscore screen, not during name entry. The font is
    // set back to 40 afterwards for the next row.
    if (DisplayCoolStuff && Marked == 0) {
      MenuFontOn(*FrameBuffer, 16);
      FrameBuffer->TextOut(700, 30 * L + 70, CheckCodeText(E.Check), Color);
      MenuFontOn(*FrameBuffer, 40);
    }
  }
}

void TfrmMain::DrawHiscoreScreen() {
  Header(320, 20, "HISCORES");
  MenuFontOn(*FrameBuffer, 48);
  TextShadow(100, 420, "Return to menu", Black);
  TextShadow(420, 420, "Submit hiscores", Black);
  DrawHiscoreLines(80, 0, true);
  DrawCursor();
  // The two buttons share row 420 and are split at x 380.
  if (ItemHit(420, 100, 380)) {
    Click();
    MenuScreen = 0;
  }
  if (ItemHit(420, 380, 700)) {
    Click();
    SubmitHiscores();
  }
  // Runs before LeftButton is cleared, so a click on a name is still pending when it reaches
  // WatchEntryUnderCursor.
  if (LeftButton && ReplayOfEntry) WatchEntryUnderCursor();
  LeftButton = false;
}

// A name with a kept replay: the click asks for the replay (the names have no action otherwise).
void TfrmMain::WatchEntryUnderCursor() {
  const int X = Input->MouseX();
  const int Y = Input->MouseY();
  const int FirstTop = 90;  // entry l stands at 30 l + 60
  // Accepts only the name column, x 81 to 479, and rows 91 to 389. (Y − 60) / 30 then maps y
  // 91..119 to entry 1 and y 360..389 to entry 10.
  if (X <= 80 || X >= 480 || Y <= FirstTop || Y >= FirstTop + 30 * THiscoreTable::EntryCount) return;
  const std::string Path = ReplayOfEntry(Hiscores->Entry((Y - 60) / 30));
  // An entry with no kept replay neither clicks nor asks for one.
  if (Path.empty()) return;
  Click();
  ReplayRequested = Path;
}

bool TfrmMain::DrawNewHiscoreScreen() {
  Header(280, 20, "NEW HISCORE");
  MenuFontOn(*FrameBuffer, 48);
  TextShadow(320, 420, "Accept", Black);
  // Returns the row being typed into; 0 means no row is marked.
  const int Marked = Hiscores->NameHiscore(EnteredName, ScoreNow());
  if (Marked == 0) {
    // With nothing to mark, the frame is flipped here and DrawMenuScreens returns true at once.
    FrameBuffer->Flip(false);
    return true;
  }
  DrawHiscoreLines(120, Marked, false);
  DrawCursor();
  if (ItemHit(420)) {
    Click();
    AcceptName();
  }
  LeftButton = false;
  return false;
}

void TfrmMain::DrawGameOverScreen() {
  MenuFontOn(*FrameBuffer, 48);
  TextShadow(280, 420, "Back to menu", Pulse(ItemBlue));
  DrawCursor();
  if (ItemHit(420)) {
    Click();
    // A game with no new hiscore goes back to the menus with THECONF.MOD, while an accepted name
    // goes back with TECHNOLO.MOD.
    BackToMenus("THECONF.MOD");
  }
  LeftButton = false;
}

void TfrmMain::AcceptName() {
  Hiscores->AcceptHiscores();
  NameEntry = false;
  BackToMenus("TECHNOLO.MOD");
}

void TfrmMain::BackToMenus(const std::string& Song) {
  // The title is set up before Playing and GameOver are cleared. MenuScreen is reset to the main
  // menu, so the next tick draws the menus.
  SetupTitle();
  MenuScreen = 0;
  Playing = false;
  GameOver = false;
  PlayBGSong(Song);
}

void TfrmMain::PlayBGSong(const std::string& Name) {
  // BGSong is kept even when no loader is set, so song cycling and the tamper check still know the
  // current song without CurrentSong.
  BGSong = Name;
  if (Services.LoadBGSong) Services.LoadBGSong(Name);
}

void TfrmMain::SubmitHiscores() {
  // Without a UDP socket there is nothing to submit to. When ProcessMessages is unset, an empty
  // callable is passed in its place.
  if (Udp == nullptr) return;
  HiScore_Submit(*this, *Udp, ProcessMessages ? ProcessMessages : [] {});
}

}  // namespace vx
