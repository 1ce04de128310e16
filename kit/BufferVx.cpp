#include "kit/BufferVx.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace vx {
namespace {

int32_t BytesForDepth(int32_t Depth) {
  switch (Depth) {
  case 15:
  case 16: return 2;
  case 24: return 3;
  default: return 4;
  }
}

} // namespace

void TBufferVx::FreePixels::operator()(uint8_t* Pixels) const { std::free(Pixels); }

TBufferVx::TBufferVx(TVexel& Display, int32_t NewWidth, int32_t NewHeight, bool InVideoMemory) {
  Output = Display.Output;
  HardwareAccelerated = Display.HardwareAccelerated;
  DisplayDepth = Display.BitsPerPixel;
  FullScreen = Display.FullScreen;
  HasMenu = Display.HasMenu;
  // Our pixels always live in system memory; an accelerated output would have granted display
  // memory, an unaccelerated one falls back as the original did.
  VideoMemory = InVideoMemory && HardwareAccelerated;
  CreateSurface(NewWidth, NewHeight);
  MapSurface();
  if (VideoMemory) {
    ScratchRow.assign(static_cast<size_t>(Pitch), 0);
    HasScratch = true;
  }
  EdgeX.resize(2);
  EdgeUV.resize(2);
  Clear(0);
  JPEGQuality = 50;
}

TBufferVx::~TBufferVx() { ReleaseSurface(); }

void TBufferVx::CreateSurface(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth <= 0 || NewHeight <= 0) RaiseError("CreateSurface", "Invalid surface size.");
  int64_t RowBytes = int64_t{NewWidth} * BytesForDepth(DisplayDepth);
  int64_t Total = RowBytes * NewHeight;
  if (RowBytes > std::numeric_limits<int32_t>::max() || Total > (int64_t{1} << 40))
    RaiseError("CreateSurface", "Out of memory.");
  // Rounded up so that wide stores of a whole row may pass its last pixel.
  size_t Size = (static_cast<size_t>(Total) + 63) & ~size_t{63};
  Surface.reset(static_cast<uint8_t*>(std::aligned_alloc(64, Size)));
  if (!Surface) RaiseError("CreateSurface", "Out of memory.");
  SurfaceWidth = NewWidth;
  SurfaceHeight = NewHeight;
  SurfacePitch = static_cast<int32_t>(RowBytes);
}

void TBufferVx::MapSurface() {
  if (!Surface) RaiseError("Lock", "Surface lost.");
  Bits = Surface.get();
  Width = SurfaceWidth;
  Height = SurfaceHeight;
  Pitch = SurfacePitch;
  MaxX = Width - 1;
  MaxY = Height - 1;
  CenterX = static_cast<int32_t>(static_cast<uint32_t>(Width) >> 1);
  CenterY = static_cast<int32_t>(static_cast<uint32_t>(Height) >> 1);
  BytesPerPixel = static_cast<uint8_t>(Pitch / Width);
  BitsPerPixel = static_cast<uint8_t>(8 * BytesPerPixel);
  RowTable.resize(static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y) RowTable[y] = Bits + static_cast<ptrdiff_t>(y) * Pitch;
}

// After this the buffer is an empty 0 x 0 picture: every drawing call draws nothing and Flip
// shows nothing, so a reference kept after a fatal error cannot write through stale rows.
void TBufferVx::ReleaseSurface() {
  Surface.reset();
  Bits = nullptr;
  RowTable.clear();
  Width = Height = Pitch = 0;
  CenterX = CenterY = 0;
  MaxX = MaxY = -1;
  ScratchRow.clear();
  HasScratch = false;
}

void TBufferVx::Restore() {
  if (!Output) return;
  Output->Restore(TDisplaySurface::Buffer);
  Output->Restore(TDisplaySurface::Primary);
  if (!FullScreen) Output->Restore(TDisplaySurface::Secondary);
}

bool TBufferVx::SurfaceReady() {
  if (!Bits) return false;
  if (!Output) return true;
  for (;;) {
    switch (Output->BlitRequest()) {
    case TDisplayResult::Done: return true;
    case TDisplayResult::StillDrawing: continue;
    case TDisplayResult::SurfaceLost: Restore(); return false;
    default: return false;
    }
  }
}

void TBufferVx::Clear(uint32_t Color) {
  SurfaceOperation([&] {
    if (Pitch == Width * BytesPerPixel) {
      // Rows follow one another without a gap: one long span.
      int64_t Count = int64_t{Width} * Height;
      if (Count <= std::numeric_limits<int32_t>::max()) {
        FillSpan(0, 0, static_cast<int32_t>(Count), Color);
        return;
      }
    }
    for (int32_t y = 0; y < Height; ++y) FillSpan(0, y, Width, Color);
  });
}

TPicture TBufferVx::Picture() const {
  TPicture P;
  P.Bits = Bits;
  P.Width = Width;
  P.Height = Height;
  P.Pitch = Pitch;
  P.Depth = DisplayDepth;
  return P;
}

void TBufferVx::Flip(bool WaitVSync) {
  if (!Bits || !Output) return;
  const TPicture P = Picture();
  // Full screen shows the back buffer by flipping; a window (or a full-screen window with a
  // menu) copies into the visible picture, waiting for the blank before every attempt.
  const bool Flipping = FullScreen && !HasMenu;
  for (;;) {
    if (!Flipping && WaitVSync) Output->WaitVerticalBlank();
    switch (Output->Present(P, Flipping && WaitVSync)) {
    case TDisplayResult::StillDrawing: continue;
    case TDisplayResult::SurfaceLost: Restore(); return;
    default: return;
    }
  }
}

void TBufferVx::RaiseError(const std::string& MethodName, const std::string& Text) {
  ReleaseSurface();
  if (Output) Output->RestoreDesktop();
  KitError("[TBufferVx]" + MethodName + " -> " + Text);
}

} // namespace vx
