// vormaxa-kitdemo FILE: the kit's test card. Draws primitives, a glow of blended circles, blends,
// rotated copies, the effects and text in several sizes into one 800 x 600 x 32 frame, without a
// window, and saves it with SaveImage (the extension picks BMP, JPEG or PNG).
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "platform/Display.h"
#include "support/ProgramVersion.h"

namespace vx {
namespace {

// Frame size of the test card; Run builds its TVexel with the same 800 x 600, so Frame covers the
// whole display.
constexpr int32_t FrameWidth = 800;
constexpr int32_t FrameHeight = 600;

// The casts to uint8_t wrap anything outside 0..255, so callers keep every channel in range; for
// example, Glow's 255 - R * 2 and 120 - R stay between 75 and 110 for R from 90 down to 10.
uint32_t Rgb(int R, int G, int B) {
  return RGBToPixel(static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B));
}

class TTestCard {
public:
  // Work is 200 x 200 so Glow's largest circle (radius 90 at its centre 100, 100) fits. Tile's
  // 150-pixel width leaves 8-pixel gaps at the Effects step of 158.
  explicit TTestCard(TVexel& Display)
      : Frame(Display, FrameWidth, FrameHeight, false), Work(Display, 200, 200, false),
        Tile(Display, 150, 90, false), Caption(Display, 260, 60, false) {}

  // Order matters: Background paints every pixel of Frame first. Glow and BlendBars read back or
  // blend over what is already there, and Text goes last so labels stay on top.
  void Draw() {
    Background();
    Primitives();
    Glow(690, 110);
    BlendBars();
    Effects();
    RotatedCopies();
    Text();
  }

  TBufferVx Frame;

private:
  TBufferVx Work;
  TBufferVx Tile;
  TBufferVx Caption;

  void Background() {
    // The blue channel grows with Y as 16 + Y * 48 / 600 in integer division, from 16 on the top
    // row to 63 on row 599.
    for (int32_t Y = 0; Y < FrameHeight; ++Y) Frame.HLine(0, FrameWidth - 1, Y, Rgb(0, 0, 16 + Y * 48 / FrameHeight));
    // Grid lines every 40 pixels in both directions, drawn over the gradient.
    for (int32_t X = 0; X < FrameWidth; X += 40) Frame.PatternLine(X, 0, X, FrameHeight - 1, 8, 0, Rgb(0, 40, 90));
    for (int32_t Y = 0; Y < FrameHeight; Y += 40) Frame.PatternLine(0, Y, FrameWidth - 1, Y, 8, 0, Rgb(0, 40, 90));
    // The white outline comes after the grid so grid lines never cover the border.
    Frame.Rectangle(0, 0, FrameWidth - 1, FrameHeight - 1, Rgb(255, 255, 255));
  }

  void Primitives() {
    Frame.FillRect(20, 20, 220, 120, Rgb(40, 40, 60));
    Frame.Rectangle(20, 20, 219, 119, Rgb(200, 200, 220));
    // A fan of 12 lines from (30, 110) to points 16 apart along y = 30; green climbs from 40 to 40
    // + 11 * 18 = 238.
    for (int32_t I = 0; I < 12; ++I) Frame.Line(30, 110, 30 + I * 16, 30, Rgb(255, 40 + I * 18, 0));
    Frame.Circle(300, 70, 45, Rgb(255, 255, 0));
    Frame.FillCircle(300, 70, 25, Rgb(255, 0, 80));
    Frame.Bezier(360, 110, 560, 110, 400, 0, 520, 200, 32, Rgb(0, 255, 160));
    // The two rectangle conventions: a bar framed by FillRect leaves a two-pixel border.
    Frame.FillRect(14, 140, 218, 160, Rgb(255, 255, 255));
    // Black inner bar inset by 2 on every side of the white one, which leaves the two-pixel
    // border.
    Frame.FillRect(16, 142, 216, 158, Rgb(0, 0, 0));
    // Green fill over 16..150 of the 16..216 inner span, about two thirds of the bar.
    Frame.FillRect(16, 142, 150, 158, Rgb(60, 255, 0));
  }

  // Filled circles blended one over another, widest and faintest first, as the orbs glow: each
  // circle is drawn on a copy of the frame's patch, which is then blended back.
  void Glow(int32_t X, int32_t Y) {
    // Nine passes, R = 90, 80, ..., 10, with alpha 60 + (90 - R) * 2 rising from 60 to 220, so the
    // small bright core ends up most opaque.
    for (int32_t R = 90; R > 0; R -= 10) {
      // Drawing Frame at (100 - X, 100 - Y) puts frame point (X, Y) at Work's (100, 100). For
      // (690, 110) Work receives the patch from 590..789 across and 10..209 down.
      Frame.Draw(Work, 100 - X, 100 - Y);
      Work.FillCircle(100, 100, R, Rgb(255, 255 - R * 2, 120 - R));
      // Blending back at (X - 100, Y - 100) puts the patch exactly where it was copied from, so
      // only the new circle visibly changes.
      Work.DrawBlended(Frame, X - 100, Y - 100, static_cast<uint8_t>(60 + (90 - R) * 2));
    }
  }

  void BlendBars() {
    for (int32_t I = 0; I < 8; ++I) {
      // Tile is cleared each pass because Clear is its only content here; alpha I * 36 + 3 runs
      // from 3 to 255 over the eight bars.
      Tile.Clear(Rgb(255, 128, 0));
      // Bars step 60 pixels but are 150 wide, so each more opaque bar overlaps the previous one.
      Tile.DrawBlended(Frame, 20 + I * 60, 170, static_cast<uint8_t>(I * 36 + 3));
    }
  }

  // Effects change Tile in place, so this repaints it before each effect.
  void PaintTile() {
    Tile.Clear(Rgb(20, 20, 40));
    Tile.FillCircle(40, 45, 30, Rgb(255, 60, 60));
    Tile.FillRect(80, 15, 140, 75, Rgb(60, 200, 255));
    Tile.Line(0, 89, 149, 0, Rgb(255, 255, 255));
    Tile.SetFont("Arial", 700, 0, 20);
    Tile.TextOut(85, 30, "Vx", Rgb(0, 0, 0));
  }

  void Effects() {
    // Pointer-to-member table parallel to Names; the nullptr entry is the untouched "plain" tile,
    // skipped by the check in the loop.
    void (TBufferVx::*const Steps[])() = {nullptr, &TBufferVx::Blur, &TBufferVx::Grayscale,
                                          &TBufferVx::Invert, &TBufferVx::MirrorHorizontal};
    const char* Names[] = {"plain", "Blur", "Grayscale", "Invert", "Mirror"};
    Frame.SetFont("Arial", 400, 0, 16);
    for (int32_t I = 0; I < 5; ++I) {
      PaintTile();
      if (Steps[I]) (Tile.*Steps[I])();
      // The Blur column gets three more passes, four blurs in all, so the softening is plain to
      // see.
      if (I == 1) for (int32_t K = 0; K < 3; ++K) Tile.Blur();
      Tile.Draw(Frame, 20 + I * 158, 340);
      // Label at y 432, two pixels below the tile's bottom edge at 340 + 90.
      Frame.TextOut(20 + I * 158, 432, Names[I], Rgb(200, 200, 200));
    }
  }

  void RotatedCopies() {
    Caption.Clear(0);
    Caption.SetFont("Arial", 700, 0, 48);
    Caption.TextOut(8, 4, "VORMAXA", Rgb(255, 255, 255));
    // MaxX and MaxY are the last pixel indices, so the outline sits on Caption's outermost pixels.
    Caption.Rectangle(0, 0, Caption.MaxX, Caption.MaxY, Rgb(60, 255, 0));
    const float Angles[] = {-20, 0, 15, 90};
    const float Scales[] = {0.8f, 1.0f, 1.2f, 0.45f};
    // Four copies at x 120, 305, 490 and 675 on y 492, each taking the scale and angle at its own
    // index.
    for (int32_t I = 0; I < 4; ++I)
      Caption.DrawRotated(Frame, 120 + I * 185, 492, Scales[I], Angles[I], 0);
  }

  void Text() {
    const int32_t Heights[] = {12, 16, 32, 48};
    int32_t Y = 212;
    for (int32_t H : Heights) {
      Frame.SetFont("WST_Engl", 400, 2, H);
      Frame.TextOut(600, Y, "Height " + std::to_string(H), Rgb(60, 255, 0));
      // Lines are spaced by font height plus 4, giving y 212, 228, 248 and 284.
      Y += H + 4;
    }
    Frame.SetFont("Terminal", 400, 255, 12);
    Frame.TextOut(16, 560, "Terminal 12: Press space to restore game state", Rgb(255, 255, 255));
    Frame.SetFont("WST_Engl", 400, 2, 32);
    Frame.TextOut(16, 528, std::string("Name: PLAYER") + '\x7F', Rgb(255, 255, 0));
    Frame.TextOut(400, 528, std::string(8, '\x7F'), Rgb(0, 200, 255));
    Frame.SetFont("Arial", 400, 0, 16);
    Frame.TextOut(16, 576, "Caf\xE9 \x80 100 \x96 \x93quotes\x94", Rgb(200, 200, 200));
  }
};

// Any std::exception thrown while drawing or saving is caught in main and reported with exit 1.
int Run(const std::string& FileName) {
  auto Output = std::make_shared<TMemoryDisplayOutput>(32);
  TVexel Display(Output, FrameWidth, FrameHeight);
  auto Card = std::make_unique<TTestCard>(Display);
  Card->Draw();
  Card->Frame.SaveImage(FileName);
  return 0;
}

} // namespace
} // namespace vx

int main(int argc, char** argv) {
  constexpr const char* KitDemoUsage = "usage: vormaxa-kitdemo FILE (.bmp, .jpg, .jpeg or .png)\n";
  // Exit 0 after printing, or 1 if writing to stdout failed.
  if (argc == 2 && std::string(argv[1]) == "--help") return std::fputs(KitDemoUsage, stdout) < 0;
  if (argc == 2 && std::string(argv[1]) == "--version")
    return std::puts(vx::OwnVersionLine("vormaxa-kitdemo").c_str()) < 0;
  // Any single argument other than the two flags is taken as the output file name.
  if (argc != 2) {
    std::fprintf(stderr, "%s", KitDemoUsage);
    return 2;
  }
  try {
    return vx::Run(argv[1]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vormaxa-kitdemo: %s\n", E.what());
    return 1;
  }
}
