#pragma once
// The kit's off-screen frame buffer: a plain pixel array in the display's format, addressed
// through a row table, drawn into by the kit's software primitives and shown with Flip.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/Vexel.h"
#include "platform/Display.h"

namespace vx {

struct TFontFace;  // defined by the text output

// One side's texture coordinate at a row, 16.16 fixed point.
struct TEdgeUV {
  int32_t U = 0;
  int32_t V = 0;
};

class TBufferVx {
public:
  static constexpr int32_t EdgeRows = 65536;

  // A buffer of Width x Height in Display's format, cleared to 0. VideoMemory is kept as asked
  // only where the output is accelerated; our pixels always live in system memory.
  TBufferVx(TVexel& Display, int32_t Width, int32_t Height, bool VideoMemory);
  ~TBufferVx();
  TBufferVx(const TBufferVx&) = delete;
  TBufferVx& operator=(const TBufferVx&) = delete;

  void ReleaseSurface();
  void MapSurface();
  void Restore();
  void Clear(uint32_t Color);
  void Flip(bool WaitVSync);
  [[noreturn]] void RaiseError(const std::string& MethodName, const std::string& Text);

  // Runs Op (which changes pixels) under the rules every blit-type operation follows: done ->
  // run it; surface lost -> Restore and drop it; still drawing -> ask again; other -> drop it.
  // Answers whether Op ran.
  template <class F>
  bool SurfaceOperation(F&& Op) {
    if (!SurfaceReady()) return false;
    Op();
    return true;
  }

  // Drawing primitives
  void PutPixel(int32_t X, int32_t Y, uint32_t Color);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color);
  void PatternLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period, int32_t Phase,
                   uint32_t Color);
  void HLine(int32_t X1, int32_t X2, int32_t Y, uint32_t Color);
  void VLine(int32_t Y1, int32_t Y2, int32_t X, uint32_t Color);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color);
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color);
  void Circle(int32_t X, int32_t Y, int32_t Radius, uint32_t Color);
  void FillCircle(int32_t X, int32_t Y, int32_t Radius, uint32_t Color);
  void Bezier(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t CX1, int32_t CY1,
              int32_t CX2, int32_t CY2, int32_t Segments, uint32_t Color);
  bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) const;

  // Pixel value at (X, Y) as stored (no conversion); 0 outside the buffer.
  uint32_t GetPixel(int32_t X, int32_t Y) const;
  // Fills Count pixels of row Y from X with Color; the caller has clipped.
  void FillSpan(int32_t X, int32_t Y, int32_t Count, uint32_t Color);

  // Blits and effects
  // One corner of a textured polygon: position on the destination, position in the source.
  struct TVertex {
    float X = 0;
    float Y = 0;
    float U = 0;
    float V = 0;
  };
  // This buffer is the source; Dest receives the pixels.
  void Draw(TBufferVx& Dest, int32_t X, int32_t Y);
  void DrawKeyed(TBufferVx& Dest, int32_t X, int32_t Y, uint32_t ColorKey);
  void DrawBlended(TBufferVx& Dest, int32_t X, int32_t Y, uint8_t Alpha);
  void DrawRotated(TBufferVx& Dest, int32_t X, int32_t Y, float Scale, float Angle,
                   uint32_t ColorKey);
  // This buffer is the destination; fills the convex polygon of Points[0..Count-1].
  void DrawTexturedPolygon(const TBufferVx& Source, const TVertex* Points, int32_t Count,
                           uint32_t ColorKey);
  void Blur();
  void Invert();
  void Grayscale();
  void MirrorHorizontal();
  void MirrorVertical();

  // Text and images
  void SetFont(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height);
  void TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t Color);
  void SetJPEGQuality(uint8_t Quality);
  void SaveImage(const std::string& FileName);

  uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t CenterX = 0;
  int32_t CenterY = 0;
  int32_t MaxX = 0;
  int32_t MaxY = 0;
  int32_t Pitch = 0;
  uint8_t BytesPerPixel = 0;
  uint8_t BitsPerPixel = 0;
  std::vector<uint8_t*> RowTable;
  // The display's window and surfaces, one counted reference.
  std::shared_ptr<IDisplayOutput> Output;
  int32_t DisplayDepth = 0;
  bool HardwareAccelerated = false;
  bool FullScreen = false;
  bool HasMenu = false;
  bool VideoMemory = false;
  bool HasScratch = false;
  std::vector<uint8_t> ScratchRow;
  // Per-row x and texture u, v of the two polygon sides: EdgeX[side][row], EdgeUV[side][row].
  std::vector<std::array<int32_t, EdgeRows>> EdgeX;
  std::vector<std::array<TEdgeUV, EdgeRows>> EdgeUV;
  int32_t JPEGQuality = 0;
  TFontFace* Font = nullptr;

private:
  bool SurfaceReady();
  void CreateSurface(int32_t Width, int32_t Height);
  void WritePixel(int32_t X, int32_t Y, uint32_t Color);
  void LineSteps(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period, int32_t Phase,
                 bool Patterned, uint32_t Color);
  TPicture Picture() const;

  struct FreePixels {
    void operator()(uint8_t* Pixels) const;
  };
  std::unique_ptr<uint8_t, FreePixels> Surface;  // the pixels; Bits points into it
  int32_t SurfaceWidth = 0;
  int32_t SurfaceHeight = 0;
  int32_t SurfacePitch = 0;
};

} // namespace vx
