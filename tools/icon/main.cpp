// vormaxa-icon SIZE FILE.png: the game's icon drawn with the game's own kit, a white orb bending
// the blue background grid around it, a red orb beside it, on black, SIZE x SIZE pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "platform/Display.h"
#include "support/ProgramVersion.h"

namespace vx {
namespace {

constexpr const char* IconUsage = "usage: vormaxa-icon SIZE FILE.png (SIZE 16 to 1024)\n";

uint32_t Rgb(double R, double G, double B) {
  auto Channel = [](double V) { return static_cast<uint8_t>(std::clamp(std::lround(V), 0L, 255L)); };
  return RGBToPixel(Channel(R), Channel(G), Channel(B));
}

// Where a grid point at (X, Y) is drawn: pulled towards the orb at (CX, CY), the more the nearer,
// as the game's warp grid bends around a heavy orb.
void Warp(double X, double Y, double CX, double CY, double Reach, double& WX, double& WY) {
  const double DX = CX - X, DY = CY - Y;
  const double Pull = 0.55 / (1.0 + (DX * DX + DY * DY) / (Reach * Reach));
  WX = X + DX * Pull;
  WY = Y + DY * Pull;
}

void DrawIcon(TBufferVx& Icon, int32_t Size) {
  const double S = Size;
  const double CX = S * 0.44, CY = S * 0.46;
  Icon.Clear(0x000000);
  // The grid: 9 lines each way, each drawn as short warped pieces.
  const int32_t Lines = 9, Pieces = 48;
  const uint32_t Blue = Rgb(30, 60, 230);
  for (int32_t I = 0; I <= Lines; ++I) {
    const double Fixed = S * (0.02 + 0.96 * I / Lines);
    for (int32_t Dir = 0; Dir < 2; ++Dir) {
      double PX = 0, PY = 0;
      for (int32_t P = 0; P <= Pieces; ++P) {
        const double Along = S * (0.02 + 0.96 * P / Pieces);
        double WX, WY;
        Warp(Dir == 0 ? Along : Fixed, Dir == 0 ? Fixed : Along, CX, CY, S * 0.28, WX, WY);
        if (P > 0)
          Icon.Line(static_cast<int32_t>(std::lround(PX)), static_cast<int32_t>(std::lround(PY)),
                    static_cast<int32_t>(std::lround(WX)), static_cast<int32_t>(std::lround(WY)), Blue);
        PX = WX;
        PY = WY;
      }
    }
  }
  // The white orb's glow, outside in, then its core.
  const double R = S * 0.17;
  for (int32_t Ring = 10; Ring >= 1; --Ring) {
    const double T = Ring / 10.0;
    const double Level = 255.0 * (1.0 - T) * (1.0 - T);
    Icon.FillCircle(static_cast<int32_t>(CX), static_cast<int32_t>(CY),
                    static_cast<int32_t>(std::lround(R * (0.55 + 0.9 * T))),
                    Rgb(Level * 0.8 + 20, Level * 0.85 + 30, Level + 60));
  }
  Icon.FillCircle(static_cast<int32_t>(CX), static_cast<int32_t>(CY),
                  static_cast<int32_t>(std::lround(R * 0.55)), Rgb(255, 255, 255));
  // The red orb.
  const int32_t RX = static_cast<int32_t>(S * 0.77), RY = static_cast<int32_t>(S * 0.76);
  const int32_t RR = std::max(2, static_cast<int32_t>(std::lround(S * 0.075)));
  Icon.FillCircle(RX, RY, RR, Rgb(120, 0, 0));
  Icon.FillCircle(RX, RY, std::max(1, RR * 2 / 3), Rgb(230, 20, 20));
}

int Run(int32_t Size, const std::string& FileName) {
  auto Output = std::make_shared<TMemoryDisplayOutput>(32);
  TVexel Display(Output, Size, Size);
  TBufferVx Icon(Display, Size, Size, false);
  DrawIcon(Icon, Size);
  Icon.SaveImage(FileName);
  return 0;
}

} // namespace
} // namespace vx

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return std::fputs(vx::IconUsage, stdout) < 0;
  if (argc == 2 && std::string(argv[1]) == "--version")
    return std::puts(vx::OwnVersionLine("vormaxa-icon").c_str()) < 0;
  const int Size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (Size < 16 || Size > 1024) {
    std::fputs(vx::IconUsage, stderr);
    return 2;
  }
  try {
    return vx::Run(Size, argv[2]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vormaxa-icon: %s\n", E.what());
    return 1;
  }
}
