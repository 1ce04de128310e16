// Everything of the playfield the tick draws: grid, orbs, black hole, tethers, effects, panel.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "game/Main.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "support/modDebug.h"

namespace vx {

namespace {

// Colours are written 0xRRGGBB, the form ScaleColor takes; every use here except the panel's goes
// through ScaleColor first.
constexpr uint32_t Blue = 0x0000FF;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t Cyan = 0x00FFFF;
constexpr uint32_t PanelGreen = 0x00FF00;
constexpr uint32_t PanelDark = 0x001F00;
constexpr float TetherRange = 512.0f;

// The field is drawn at half scale.
int32_t Screen(float fieldUnits) { return GameRound(static_cast<double>(fieldUnits) / 2.0); }

}  // namespace

// Fills discs from the outer radius down to 1, each over the last, so the colour for small k ends
// up in the centre; a radius below 1 draws nothing.
template <class ColorOf>
void TfrmMain::DrawGlowStack(int x, int y, int radius, ColorOf colorOf) {
  for (int k = radius; k >= 1; --k) FrameBuffer->FillCircle(x, y, k, colorOf(k));
}

// Each point eases a quarter of the way back to its rest spot per tick: new = (rest*0.5 +
// old*1.5)/2, e.g. rest 100, old 140 gives (50+210)/2 = 130. The orbs then pull the points away
// again through PullGridPoints.
void TfrmMain::MoveWarpGrid() {
  if (Services.NoPixels) return;  // the grid is only ever drawn: no clock, no random draw
  for (int i = 0; i < WarpGridColumns; ++i) {
    // Dividing by 39 puts column 0 at x 0 and column 39 exactly at ClientWidth; rows use 29 the
    // same way.
    const double restX = ToSingle(static_cast<double>(Services.ClientWidth) * i / 39.0);
    for (int j = 0; j < WarpGridRows; ++j) {
      // Points are stored column by column: index i*WarpGridRows + j, the layout DrawWarpGridLines
      // reads.
      GridPoint& point = WarpGrid[i * WarpGridRows + j];
      const double restY = ToSingle(static_cast<double>(Services.ClientHeight) * j / 29.0);
      point.X = ToSingle((restX * 0.5 + point.X * 1.5) / 2.0);
      point.Y = ToSingle((restY * 0.5 + point.Y * 1.5) / 2.0);
    }
  }
  GridOrbs.Clear();
  // Every orb from the head on, player and hole included, in list order.
  for (const Orb* q = OrbHead(); q; q = q->Next) GridOrbs.Add(q->X, q->Y, q->Mass);
  PullGridPoints(WarpGrid.data(), WarpGrid.size(), GridOrbs);
}

void TfrmMain::DrawWarpGridLines() {
  if (Services.NoPixels) return;
  // Grid coordinates are already picture pixels, so unlike orb positions they are not halved.
  auto x = [this](int i, int j) { return GameRound(WarpGrid[i * WarpGridRows + j].X); };
  auto y = [this](int i, int j) { return GameRound(WarpGrid[i * WarpGridRows + j].Y); };
  for (int i = 0; i < WarpGridColumns; ++i) {
    for (int j = 0; j < WarpGridRows; ++j) {
      // Each point is joined only to the point above and the point to its left, so every edge is
      // drawn once; row 0 and column 0 skip the missing neighbour.
      if (j >= 1) FrameBuffer->Line(x(i, j - 1), y(i, j - 1), x(i, j), y(i, j), Blue);
      if (i >= 1) FrameBuffer->Line(x(i - 1, j), y(i - 1, j), x(i, j), y(i, j), Blue);
    }
  }
}

// Stacks 48 discs from radius 96 down to 2. The intensity, 0..255, is passed as the colour value
// as it is, without ScaleColor.
void TfrmMain::DrawBlackHole(const Orb& hole) {
  const int cx = Screen(hole.X);
  const int cy = Screen(hole.Y);
  // A Life of 200 or more counts as still forming: the whole stack then pulses with |cos 4t| and
  // shimmers ring by ring.
  const bool forming = hole.Life >= 200.0f;
  // The game clock is read afresh wherever a formula uses it, in the formula's own order.
  for (int n = 48; n >= 1; --n) {
    double intensity;
    if (forming) {
      const double pulse = std::fabs(std::cos(4.0 * GameTime()));
      const double shimmer = std::fabs(std::sin(32.0 * GameTime() + 2.0 * n / 10.0));
      // Subtracting 2n/100 darkens the outer rings: at n = 48 it takes off 0.96, at n = 1 only
      // 0.02.
      intensity = std::min(255.0, 255.0 * std::max(0.0, pulse * shimmer - 2.0 * n / 100.0));
    } else {
      // At n = 1 with |sin| = 1 the intensity is 0.98*255 = 249.9, which rounds to 250.
      intensity = std::min(255.0, std::max(0.0, (std::fabs(std::sin(4.0 * GameTime() + 2.0 * n / 10.0)) - 2.0 * n / 100.0) * 255.0));
    }
    FrameBuffer->FillCircle(cx, cy, 2 * n, static_cast<uint32_t>(GameRound(intensity)));
  }
  // The rays appear only at graphic level 1, for a hole that has finished forming and is not the
  // head of the orb list.
  if (forming || GraphicLevel > 1 || &hole == OrbHead()) return;
  // Dashed rays that turn once per 2 pi seconds while their dashes run outwards.
  for (int i = 1; i <= 36; ++i) {
    // 36 rays, 10 degrees apart.
    const double turn = 10.0 * i * std::numbers::pi / 180.0;
    // Each ray ends 256 picture pixels from the hole's screen centre.
    const int x = GameRound(std::cos(GameTime() + turn) * 256.0 + hole.X / 2.0);
    const int y = GameRound(std::sin(GameTime() + turn) * 256.0 + hole.Y / 2.0);
    // The dash offset grows by 64 per second and differs by 100 from ray to ray; abs keeps it from
    // going negative.
    FrameBuffer->PatternLine(cx, cy, x, y, 64, std::abs(GameRound(64.0 * GameTime() + 100.0 * i)), White);
  }
}

// While SpawnFlash is positive, the newest orb (the list tail) glows; the count drops by one per
// call, whether or not an orb exists.
void TfrmMain::DrawSpawnFlash() {
  if (SpawnFlash <= 0) return;
  if (const Orb* newest = OrbTail()) {
    DrawGlowStack(Screen(newest->X), Screen(newest->Y), GameRound(newest->Radius), [&](int k) {
      return ScaleColor(Blue, ToSingle(std::sin(8.0 * GameTime() + SpawnFlash + k / 2.0) * 0.1 + 0.1 + newest->Mass / 400.0));
    });
  }
  SpawnFlash = SpawnFlash - 1;
}

// Holding the left button draws 32 curves instead of 8. Control points sit at 10% and 40% of the
// player-to-orb distance from the player, each jittered by Rand.
void TfrmMain::DrawTethers(const Orb& player, const Orb& orb, float relative) {
  const int curves = LeftButton ? 32 : 8;
  const double dx = ToSingle(static_cast<double>(orb.X) - player.X);
  const double dy = ToSingle(static_cast<double>(orb.Y) - player.Y);
  // White orbs tie with cyan, all others with red; the tether fades as relative rises, e.g. 0.25
  // gives factor 0.75.
  const uint32_t color = ScaleColor(orb.Kind == OrbWhite ? Cyan : Red, ToSingle(1.0 - relative));
  // Integer division: level 1 gives 32 segments, 2 gives 16, 3 gives 10.
  const int segments = 32 / GraphicLevel;
  const double px = player.X / 2.0;
  const double py = player.Y / 2.0;
  for (int c = 0; c < curves; ++c) {
    // Drawn in the order R1..R4: a seed replays the same bundle.
    const double r1 = Rand.Random();
    const double r2 = Rand.Random();
    const double r3 = Rand.Random();
    const double r4 = Rand.Random();
    FrameBuffer->Bezier(Screen(player.X), Screen(player.Y), Screen(orb.X), Screen(orb.Y),
                        GameRound(r1 * 80.0 + px + 0.1 * dx), GameRound(r2 * 80.0 + py + 0.1 * dy),
                        GameRound(r3 * 80.0 + px + 0.4 * dx), GameRound(r4 * 80.0 + py + 0.4 * dy),
                        segments, color);
  }
}

void TfrmMain::DrawShockWave() {
  const Orb* player = OrbHead();
  // Drawn only after the game is over and while the player orb still exists.
  if (!GameOver || !player) return;
  const double elapsed = ToSingle(GameTime() - static_cast<double>(DeathTime));
  if (!(elapsed < 3.0)) return;
  // The frame width rounded down to an even number.
  const int limit = 2 * (FrameBuffer->Width / 2);
  for (int n = 511; n >= 0; --n) {
    // Ring n sits at elapsed*n, so 512 rings spread outwards; at elapsed 0.5, ring 511 is at
    // 255.5, which rounds to 256. The elapsed/3 term fades every ring to nothing by 3 s.
    const int r = GameRound(elapsed * n);
    if (r < limit)
      FrameBuffer->Circle(Screen(player->X), Screen(player->Y), r,
                          ScaleColor(Blue, ToSingle(std::max(0.0, std::sin(n / 10.0) - elapsed / 3.0))));
  }
}

void TfrmMain::BlurFrame() {
  // Blur only at graphic levels 1 and 2.
  if (GraphicLevel <= 2) FrameBuffer->Blur();
}

void TfrmMain::DrawOrbsAndSwallow() {
  const Orb* player = OrbHead();
  if (!player) return;
  // The player at the head is skipped. next is read before the calls, so the walk no longer needs
  // orb's link once SwallowNearHole has run.
  for (Orb* orb = player->Next; orb;) {
    Orb* next = orb->Next;
    DrawOrb(*orb);
    SwallowNearHole(orb);
    orb = next;
  }
}

void TfrmMain::DrawOrb(const Orb& orb) {
  // Fixed orbs are not drawn here.
  if (orb.Fixed) return;
  const bool white = orb.Kind == OrbWhite;
  if (white && !(orb.Mass > 0.0f)) return;  // used up, gone next tick
  const uint32_t base = white ? White : Red;
  const int x = Screen(orb.X);
  const int y = Screen(orb.Y);
  const int radius = Screen(orb.Radius);
  // Level 3 draws one flat disc with brightness Mass/25, e.g. mass 12.5 gives half.
  if (GraphicLevel >= 3) {
    FrameBuffer->FillCircle(x, y, radius, ScaleColor(base, ToSingle(orb.Mass / 25.0)));
    return;
  }
  DrawGlowStack(x, y, radius, [&](int k) {
    const double wave = std::sin(16.0 * GameTime() + k / 2.0);
    // White orbs shimmer ±0.1 around 0.1 + Mass/25; red ones ±0.2 around Mass/25.
    const double factor = white ? wave * 0.1 + 0.1 + orb.Mass / 25.0 : wave * 0.2 + orb.Mass / 25.0;
    return ScaleColor(base, ToSingle(factor));
  });
}

void TfrmMain::DrawPlayerOrb() {
  const Orb* player = OrbHead();
  // Nothing is drawn once the player's radius is 1 or less.
  if (!player || !(player->Radius > 1.0f)) return;
  const int x = Screen(player->X);
  const int y = Screen(player->Y);
  const int radius = Screen(player->Radius);
  if (GraphicLevel >= 3) {
    FrameBuffer->FillCircle(x, y, radius, ScaleColor(White, ToSingle(player->Mass / 400.0)));
    return;
  }
  // The glow pulses faster the more energy the player has.
  DrawGlowStack(x, y, radius, [&](int k) {
    // The angular rate is 8 at Energy 0 and 16 at Energy 200.
    const double factor = std::sin(8.0 * GameTime() * (Energy / 200.0 + 1.0) + k / 2.0) * 0.1 + 0.1 + player->Mass / 400.0;
    return ScaleColor(White, ToSingle(factor));
  });
}

void TfrmMain::GreyLowEnergy() {
  // Copies the frame, greys the copy and blends it back. alpha is 200 at Energy 0 and 0 at Energy
  // 25; above 25 it goes negative and is clamped to 0.
  FrameBuffer->Draw(*OverlayBuffer, 0, 0);
  OverlayBuffer->Grayscale();
  const int alpha = GameRound(200.0 - Energy / 25.0 * 200.0);
  OverlayBuffer->DrawBlended(*FrameBuffer, 0, 0, static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
}

// Each picture enters the accumulated one with weight 60 of 255 while a hole exists.
void TfrmMain::DrawBlackHoleTrail() {
  // The trail is used only at graphic level 1 while a hole exists.
  const bool trail = BlackHole() && GraphicLevel <= 1;
  // When a trail starts, the accumulator is seeded with this frame, so no stale picture is mixed
  // in.
  if (trail && !TrailValid) FrameBuffer->Draw(*TrailBuffer, 0, 0);
  // Cleared before the early return, so a break in the trail restarts it from a fresh picture.
  TrailValid = false;
  if (!trail) return;
  FrameBuffer->DrawBlended(*TrailBuffer, 0, 0, 60);
  // The blended accumulation becomes the picture shown.
  TrailBuffer->Draw(*FrameBuffer, 0, 0);
  TrailValid = true;
}

void TfrmMain::DrawSoundPanel() {
  TBufferVx& frame = *FrameBuffer;
  // Fixed pixel positions for the lower right of the picture.
  frame.FillRect(646, 416, 790, 496, 0);
  frame.FillRect(654, 424, 782, 440, PanelDark);
  frame.FillRect(654, 448, 782, 488, PanelDark);
  const double level = (static_cast<double>(Sound.PeakLeft.load(std::memory_order_relaxed)) +
                        Sound.PeakRight.load(std::memory_order_relaxed)) / 2.0;
  // The bar length is the mean of the two peaks times 128; a mean of 1.0 fills it from 654 to 782.
  frame.FillRect(654, 424, 654 + GameRound(level * 128.0), 440, PanelGreen);
  // 127 segments join scope samples 0..127, at 20 pixels per unit around y 468.
  for (int j = 0; j <= 126; ++j) {
    const double s0 = Sound.ScopeSamples[j].load(std::memory_order_relaxed);
    const double s1 = Sound.ScopeSamples[j + 1].load(std::memory_order_relaxed);
    frame.Line(654 + j, 468 + GameRound(s0 * 20.0), 655 + j, 468 + GameRound(s1 * 20.0), PanelGreen);
  }
}

// The first free number, so a deleted picture's number is taken again. The request is dropped
// before saving: a picture that cannot be written costs one frame, not every frame after it.
void TfrmMain::TakeScreenshot() {
  namespace fs = std::filesystem;
  ScreenshotRequested = false;
  int n = 0;
  std::error_code error;
  while (fs::exists(fs::path(Services.WorkDir) / ("picture" + std::to_string(n) + ".jpg"), error)) ++n;
  FrameBuffer->SetJPEGQuality(95);
  FrameBuffer->SaveImage((fs::path(Services.WorkDir) / ("picture" + std::to_string(n) + ".jpg")).string());
}

}  // namespace vx
