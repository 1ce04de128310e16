/*
 * Converts frame-buffer rows in the four pixel formats to 0x00RRGGBB and provides a display
 * without a screen for tests. 15- and 16-bit rows go through 65536-entry tables built on first
 * use, 24-bit rows have their bytes reordered, and all other rows are copied. TMemoryDisplayOutput
 * records each call in public fields and answers Fill, BlitRequest and Present from scripted
 * queues. Present fills Frame only when its answer is Done.
 */
#include "platform/Display.h"

#include <cstddef>
#include <cstring>

namespace vx {
namespace {

// Channel widening of 5- and 6-bit fields: floor(i * 255 / max), so full scale stays 255.
struct TWidenTables {
  uint8_t E5[32];
  uint8_t E6[64];
  TWidenTables() {
    // i=31 gives 255 and i=16 gives 4080/31, truncated to 131; in E6, i=32 gives 8160/63,
    // truncated to 129.
    for (int i = 0; i < 32; ++i) E5[i] = static_cast<uint8_t>(i * 255 / 31);
    for (int i = 0; i < 64; ++i) E6[i] = static_cast<uint8_t>(i * 255 / 63);
  }
};
const TWidenTables Widen;

uint32_t Xrgb(uint32_t R, uint32_t G, uint32_t B) { return (R << 16) | (G << 8) | B; }

// Every 16-bit pixel value of one layout widened, so a row converts with one look-up a pixel.
struct TWideTable {
  std::vector<uint32_t> Value;
  // 256 KiB a layout. In 5-6-5, P=0xF800 gives 0xFF0000; in 5-5-5, the shift and mask leave bit 15
  // out of every channel.
  explicit TWideTable(bool FiveFiveFive) : Value(65536) {
    for (uint32_t P = 0; P < 65536; ++P)
      Value[P] = FiveFiveFive
                     ? Xrgb(Widen.E5[(P >> 10) & 31], Widen.E5[(P >> 5) & 31], Widen.E5[P & 31])
                     : Xrgb(Widen.E5[P >> 11], Widen.E6[(P >> 5) & 63], Widen.E5[P & 31]);
  }
};

void WidenRow16(const uint8_t* Source, int32_t Count, uint32_t* Dest, const TWideTable& Table) {
  for (int32_t i = 0; i < Count; ++i) {
    uint16_t P;
    // memcpy reads the pixel whatever the row's alignment.
    std::memcpy(&P, Source + 2 * i, 2);
    Dest[i] = Table.Value[P];
  }
}

} // namespace

void ConvertRowToXrgb(const uint8_t* Source, int32_t Depth, int32_t Count, uint32_t* Dest) {
  switch (Depth) {
  case 15: {
    // Built once, on the first 15-bit row, even if several threads arrive together.
    static const TWideTable Table(true);
    WidenRow16(Source, Count, Dest, Table);
    break;
  }
  case 16: {
    static const TWideTable Table(false);
    WidenRow16(Source, Count, Dest, Table);
    break;
  }
  case 24:
    for (int32_t i = 0; i < Count; ++i)
      Dest[i] = Xrgb(Source[3 * i + 2], Source[3 * i + 1], Source[3 * i]);
    break;
  // Any depth other than 15, 16 or 24 is taken as four bytes a pixel.
  default:
    std::memcpy(Dest, Source, static_cast<size_t>(Count) * 4);  // the top byte is unused
    break;
  }
}

TMemoryDisplayOutput::TMemoryDisplayOutput(int32_t DesktopDepth) : Depth(DesktopDepth) {}

std::vector<TDisplayMode> TMemoryDisplayOutput::Modes() { return ModeList; }
int32_t TMemoryDisplayOutput::DesktopDepth() { return Depth; }

bool TMemoryDisplayOutput::Open(int32_t Width, int32_t Height, int32_t BitsPerPixel,
                                bool FullScreen) {
  // The failure text is not cleared, so every open fails while it is set, and the earlier open
  // state is kept.
  if (!OpenFailure.empty()) return false;
  IsOpen = true;
  IsFullScreen = FullScreen;
  OpenWidth = Width;
  OpenHeight = Height;
  OpenBitsPerPixel = BitsPerPixel;
  return true;
}

bool TMemoryDisplayOutput::OpenWindow(int32_t Width, int32_t Height) {
  // A window takes the desktop's depth.
  return Open(Width, Height, Depth, false);
}

bool TMemoryDisplayOutput::OpenFullScreen(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  return Open(Width, Height, BitsPerPixel, true);
}

bool TMemoryDisplayOutput::ToggleFullScreen() {
  if (!IsOpen) return false;
  IsFullScreen = !IsFullScreen;
  return true;
}

void TMemoryDisplayOutput::Close() { IsOpen = false; }

void TMemoryDisplayOutput::RestoreDesktop() {
  ++DesktopRestores;
  IsFullScreen = false;
}

std::string TMemoryDisplayOutput::LastError() { return OpenFailure; }
bool TMemoryDisplayOutput::Accelerated() { return false; }

TDisplayResult TMemoryDisplayOutput::Next(std::deque<TDisplayResult>& Answers) {
  // With nothing scripted, every operation answers Done.
  if (Answers.empty()) return TDisplayResult::Done;
  TDisplayResult R = Answers.front();
  Answers.pop_front();
  return R;
}

TDisplayResult TMemoryDisplayOutput::Fill(TDisplaySurface Target, uint32_t Color, int32_t) {
  TDisplayResult R = Next(FillAnswers);
  if (R == TDisplayResult::Done)
    (Target == TDisplaySurface::Primary ? PrimaryFills : SecondaryFills).push_back(Color);
  return R;
}

TDisplayResult TMemoryDisplayOutput::BlitRequest() {
  ++BlitRequests;
  return Next(BlitAnswers);
}

TDisplayResult TMemoryDisplayOutput::Present(const TPicture& Picture, bool WaitVSync) {
  ++PresentCalls;
  if (WaitVSync) ++VSyncPresents;
  // The call counters above rise even when the answer is a failure, which leaves the previous
  // frame in place.
  TDisplayResult R = Next(PresentAnswers);
  if (R != TDisplayResult::Done) return R;
  FrameWidth = Picture.Width;
  FrameHeight = Picture.Height;
  // Frame rows are packed at Width pixels, while the source advances by Pitch bytes a row.
  Frame.resize(static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height));
  for (int32_t y = 0; y < Picture.Height; ++y)
    ConvertRowToXrgb(Picture.Bits + static_cast<ptrdiff_t>(y) * Picture.Pitch, Picture.Depth,
                     Picture.Width, Frame.data() + static_cast<size_t>(y) * Picture.Width);
  ++FramesShown;
  return R;
}

void TMemoryDisplayOutput::WaitVerticalBlank() { ++VerticalBlankWaits; }
void TMemoryDisplayOutput::Restore(TDisplaySurface Target) { Restores.push_back(Target); }

void TMemoryDisplayOutput::WindowToPicture(int32_t WindowX, int32_t WindowY, int32_t& X,
                                           int32_t& Y) {
  // No scaling: window and picture pixels are the same.
  X = WindowX;
  Y = WindowY;
}

void TMemoryDisplayOutput::CursorPosition(int32_t& X, int32_t& Y) {
  X = CursorX;
  Y = CursorY;
}

int32_t TMemoryDisplayOutput::ShowCursor(bool Visible) {
  // Starting from 0, one ShowCursor(false) gives -1, a hidden cursor; the count can go lower.
  CursorCount += Visible ? 1 : -1;
  return CursorCount;
}

void TMemoryDisplayOutput::SetCaption(const std::string& Text) { Caption = Text; }

uint32_t TMemoryDisplayOutput::FramePixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= FrameWidth || Y >= FrameHeight) return 0;
  // The mask drops the top byte that a 32-bit picture leaves in Frame.
  return Frame[static_cast<size_t>(Y) * FrameWidth + X] & 0xFFFFFFu;
}

} // namespace vx
