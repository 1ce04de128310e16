// Every fixed and numeric text of the screens, drawn through the kit's text path in the face the
// game gets for its menu font, must stay inside the place its screen gives it: the hit box of its
// item, the room before its right-hand neighbour, the panel or the picture. The numbers are the
// widest they can be (a six-digit score in any digit, three-digit universe energy, twelve-letter
// names, the whole eight places of the hiscore column), so a wider face fails here, not on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/Submit.h"
#include "game/Startup.h"
#include "kit/BufferVx.h"
#include "kit/FontFace.h"
#include "kit/ImageTestKit.h"

namespace vx {
namespace {

constexpr const char* MenuFont = "WST_Engl";
constexpr int32_t MenuWeight = 400;
constexpr int32_t MenuCharSet = 2;

// How a screen draws a text: plain, with a Shadow (2-pixel black copies), an Outline (3) or a
// sparse outline (4). Every copy counts, since each one is ink on the picture.
enum TDecoration { Plain = 0, Shadow = 2, Outline = 3, Sparse = 4 };

// Where the ink may go: Left <= x < Right, Top <= y < Bottom.
struct TRoom {
  int32_t Left, Top, Right, Bottom;
};

constexpr TRoom Picture{0, 0, 800, 600};

struct TPlacedText {
  std::string Where;  // screen and item, for the message
  std::string Text;
  int32_t Height;
  int32_t X, Y;
  TDecoration Decoration;
  TRoom Room;
  std::string Face = MenuFont;
  int32_t Weight = MenuWeight;
  int32_t CharSet = MenuCharSet;
};

struct TInk {
  int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive
  bool Empty() const { return Right < 0; }
};

// A picture wider and taller than the screen, so that a text running off the screen shows how far.
constexpr int32_t CanvasWidth = 1100;
constexpr int32_t CanvasHeight = 700;

TInk DrawAndMeasure(TBufferVx& Canvas, const TPlacedText& P, std::string& Family) {
  FillStored(Canvas, 0);
  Canvas.SetFont(P.Face, P.Weight, P.CharSet, P.Height);
  Family = Canvas.Font ? Canvas.Font->Family : "(no face)";
  const int32_t D = P.Decoration;
  for (int32_t J = -1; J <= 1; ++J)
    for (int32_t K = -1; K <= 1; ++K) Canvas.TextOut(P.X + D * J, P.Y + D * K, P.Text, 0xFFFFFF);
  TInk Ink;
  for (int32_t Y = 0; Y < Canvas.Height; ++Y)
    for (int32_t X = 0; X < Canvas.Width; ++X)
      if (StoredPixel(Canvas, X, Y) != 0) {
        Ink.Left = std::min(Ink.Left, X);
        Ink.Right = std::max(Ink.Right, X);
        Ink.Top = std::min(Ink.Top, Y);
        Ink.Bottom = std::max(Ink.Bottom, Y);
      }
  return Ink;
}

std::string Repeat(char C, int Count) { return std::string(static_cast<size_t>(Count), C); }

// A menu item at height 48: inside its hit box across (100 < x < 700), and above the next item,
// which stands 60 pixels lower.
TPlacedText Item(const std::string& Where, const std::string& Text, int32_t X, int32_t Y) {
  return {Where, Text, 48, X, Y, Shadow, {101, Y, 700, Y + 60}};
}

// A header at height 48, above the first line of its screen.
TPlacedText Header(const std::string& Where, const std::string& Text, int32_t X, int32_t Y,
                   int32_t FirstLine) {
  return {Where, Text, 48, X, Y, Outline, {0, 0, 800, FirstLine}};
}

std::vector<TPlacedText> ScreenTexts() {
  std::vector<TPlacedText> T;
  // The HUD: the score ends before "UNIVERSE ENERGY: " begins, right of the energy bar.
  for (char Digit = '0'; Digit <= '9'; ++Digit) {
    T.push_back({"HUD score", "SCORE: " + Repeat(Digit, 6), 32, 250, 16, Shadow, {218, 0, 400, 600}});
    T.push_back({"HUD universe energy", "UNIVERSE ENERGY: " + Repeat(Digit, 3), 32, 400, 16, Shadow,
                 {400 - Shadow, 0, 800, 600}});
  }
  T.push_back({"pause", "GAME PAUSED", 128, 130, 200, Plain, Picture});
  T.push_back({"title", "VORMAXA", 128, 130, 50, Sparse, Picture});
  for (const char* Caption : {"   Mass Bonus  ", "Black hole mode", "  Score bonus  "})
    T.push_back({"bonus caption", Caption, 64, 25, 50, Sparse, Picture});

  T.push_back({"main menu", "VORMAXA BY QUILLMOOR", 48, 120, 150, Outline, {0, 0, 800, 240}});
  T.push_back(Item("main menu", "Start new game", 250, 240));
  T.push_back(Item("main menu", "Options", 310, 300));
  T.push_back(Item("main menu", "Hiscores", 300, 360));
  T.push_back(Item("main menu", "Exit", 334, 420));

  T.push_back(Header("new game", "START NEW GAME", 260, 150, 240));
  T.push_back(Item("new game", "Easy", 350, 240));
  T.push_back(Item("new game", "Normal", 335, 300));
  T.push_back(Item("new game", "Hard", 350, 360));
  T.push_back(Item("new game", "Very Hard!", 300, 420));

  T.push_back(Header("options", "OPTIONS", 320, 150, 240));
  for (const char* Volume : {"Game volume: 0%", "Game volume: 100%"})
    T.push_back(Item("options", Volume, 220, 240));
  for (const char* Quality : {"GFX quality: high", "GFX quality: medium", "GFX quality: low"})
    T.push_back(Item("options", Quality, 220, 300));
  for (const char* Full : {"Fullscreen: yes", "Fullscreen: no"}) T.push_back(Item("options", Full, 240, 360));
  T.push_back(Item("options", "Extra settings", 240, 420));
  T.push_back(Item("options", "Return to menu", 240, 480));

  T.push_back(Header("extra options", "EXTRA OPTIONS", 250, 150, 240));
  for (const char* Bass : {"Master bass: 0%", "Master bass: 400%"})
    T.push_back(Item("extra options", Bass, 220, 240));
  T.push_back(Item("extra options", "Change background music", 170, 300));
  T.push_back(Item("extra options", "Sumbit hiscores...", 220, 360));
  T.push_back(Item("extra options", "Back", 340, 420));

  // The hiscore screens: names end before the score column at 490, the column (all eight places
  // filled) before the check codes at 700, the ten lines above the buttons at 420.
  T.push_back(Header("hiscores", "HISCORES", 320, 20, 90));
  T.push_back(Header("new hiscore", "NEW HISCORE", 280, 20, 90));
  for (char Letter = 'A'; Letter <= 'Z'; ++Letter) {
    T.push_back({"hiscores name", Repeat(Letter, 12), 40, 80, 360, Outline, {0, 0, 490, 420}});
    T.push_back({"new hiscore name being typed", Repeat(Letter, 12) + '\x7f', 40, 120, 360, Outline,
                 {0, 0, 490, 420}});
  }
  for (char Digit = '0'; Digit <= '9'; ++Digit) {
    // "%8d" of an eight-digit score: the column's places all taken.
    T.push_back({"hiscores score column", Repeat(Digit, 8), 40, 490, 360, Outline, {490 - Outline, 0, 700, 420}});
    T.push_back({"hiscores check code", Repeat(Digit, 8), 16, 700, 370, Plain, {700, 0, 800, 420}});
  }
  for (char Hex = 'A'; Hex <= 'F'; ++Hex)
    T.push_back({"hiscores check code", Repeat(Hex, 8), 16, 700, 370, Plain, {700, 0, 800, 420}});
  T.push_back({"hiscores button", "Return to menu", 48, 100, 420, Shadow, {0, 420, 380, 480}});
  T.push_back({"hiscores button", "Submit hiscores", 48, 420, 420, Shadow, {381, 420, 700, 480}});
  T.push_back(Item("new hiscore", "Accept", 320, 420));
  T.push_back(Item("game over", "Back to menu", 280, 420));

  // The submission panel, (64, 128) to (736, 472) with its white frame.
  const TRoom Panel{65, 129, 735, 471};
  for (const auto& [Text, Y] : std::vector<std::pair<std::string, int32_t>>{
           {"Initiating transfer...", 144},
           {"Connected... Sending data...", 176},
           {"Transfer error! Please try again later", 176},
           {"Transfer error! Please try again later", 272},
           {"Done....", 240}})
    T.push_back({"submission panel", Text, 32, 80, Y, Plain, Panel});
  T.push_back({"submission progress", "\x7f", 32, 64 + 16 * 10, 208, Plain, Panel});
  // The replays' count at its widest: ten entries, each with a replay.
  T.push_back({"submission panel", ReplaysSentText(10, 10), 32, 80, 272, Plain, Panel});

  // The crash screen's fixed lines, in its own face.
  for (const auto& [Text, Y] : std::vector<std::pair<std::string, int32_t>>{
           {"Application error: Unknown exception (Error information file was saved as "
            "panic261216_181900.txt)",
            16},
           {std::string("Please send the file to ") + DefaultSupportEmail +
                ", so I could fix the bug, if its present (probably)",
            32},
           {"Press space to restore game state (exception may occur again), any other key to quit "
            "(recomended to restart)",
            48}}) {
    TPlacedText Line{"crash screen", Text, 12, 16, Y, Plain, Picture};
    Line.Face = "Terminal";
    Line.CharSet = 255;
    T.push_back(Line);
  }
  return T;
}

TEST(ScreenLayout, EveryTextStaysInThePlaceItsScreenGivesIt) {
  TImageTestKit Kit(32);
  auto Canvas = Kit.Buffer(CanvasWidth, CanvasHeight);
  for (const TPlacedText& P : ScreenTexts()) {
    std::string Family;
    const TInk Ink = DrawAndMeasure(*Canvas, P, Family);
    const std::string What = P.Where + " \"" + P.Text + "\" at (" + std::to_string(P.X) + ", " +
                             std::to_string(P.Y) + "), height " + std::to_string(P.Height) + ", in " +
                             Family;
    ASSERT_FALSE(Ink.Empty()) << What;
    EXPECT_GE(Ink.Left, P.Room.Left) << What;
    EXPECT_LT(Ink.Right, P.Room.Right) << What << ": ends at x = " << Ink.Right + 1;
    EXPECT_GE(Ink.Top, P.Room.Top) << What;
    EXPECT_LT(Ink.Bottom, P.Room.Bottom) << What << ": ends at y = " << Ink.Bottom + 1;
  }
}

// The measure itself: text past the room is caught, so the test above can fail.
TEST(ScreenLayout, AWiderTextIsCaught) {
  TImageTestKit Kit(32);
  auto Canvas = Kit.Buffer(CanvasWidth, CanvasHeight);
  std::string Family;
  const TPlacedText Long{"HUD score", "SCORE: 9999999999", 32, 250, 16, Shadow, {218, 0, 400, 600}};
  EXPECT_GE(DrawAndMeasure(*Canvas, Long, Family).Right, Long.Room.Right);
}

}  // namespace
}  // namespace vx
