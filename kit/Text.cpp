// Text of the frame buffers: fonts found by face name through fontconfig, glyphs rendered with
// FreeType and blended onto the buffer in the text colour over a transparent background.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "kit/BufferVx.h"
#include "kit/FontFace.h"
#include "kit/ImagePixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// The character the game draws its typing cursor and progress bar with; the Windows fonts showed
// it as a solid box, so it is drawn as one whatever the font holds.
constexpr uint8_t BlockCode = 127;
// Heights beyond this are clamped: no screen text is taller, and glyph memory stays bounded.
constexpr int32_t MaxCellHeight = 1024;
// What the system font engine used for a height of 0, and for text before any font was chosen.
constexpr int32_t DefaultCellHeight = 16;

// Windows-1252 for 0x80..0x9F; the five unassigned codes keep their own value.
constexpr uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t CodePoint(uint8_t Code) {
  return Code >= 0x80 && Code < 0xA0 ? Cp1252High[Code - 0x80] : Code;
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// Windows faces and the free families that stand in for them here. A stand-in answered for the
// face counts as the face itself; a query of "" accepts whatever fontconfig answers.
struct TStandIn {
  const char* Face;
  const char* Query;
  const char* Families[3];
};

constexpr TStandIn StandIns[] = {
    {"arial", "Arial", {"liberation sans", "arimo", nullptr}},
    {"terminal", "", {nullptr, nullptr, nullptr}},
    {"courier new", "Courier New", {"liberation mono", "cousine", nullptr}},
    {"times new roman", "Times New Roman", {"liberation serif", "tinos", nullptr}},
    {"sans-serif", "", {nullptr, nullptr, nullptr}},
    {"serif", "", {nullptr, nullptr, nullptr}},
    {"monospace", "", {nullptr, nullptr, nullptr}},
};

const TStandIn* StandInFor(const std::string& LowerName) {
  for (const TStandIn& S : StandIns)
    if (LowerName == S.Face) return &S;
  return nullptr;
}

// Faces the game was laid out in that have no free namesake, and the families asked for in their
// place, best first. "WST_Engl" was a narrow face: every menu, title and HUD text was placed for
// its widths, so its stand-ins are condensed faces that keep them inside their places (a wider
// face runs "GAME PAUSED" off the picture and the score into "UNIVERSE ENERGY"). When none is
// installed the face counts as missing, and text falls back to Arial as before.
struct TSubstitute {
  const char* Face;
  const char* Families[2];
};

constexpr TSubstitute Substitutes[] = {
    {"wst_engl", {"Roboto Condensed", "PT Sans Narrow"}},
    // Terminal was a fixed-pitch bitmap face; the generic monospace family stands in for it.
    {"terminal", {"monospace", nullptr}},
};

std::vector<std::string> QueriesFor(const std::string& Name) {
  const std::string L = Lower(Name);
  for (const TSubstitute& S : Substitutes) {
    if (L != S.Face) continue;
    std::vector<std::string> Queries;
    for (const char* F : S.Families)
      if (F) Queries.emplace_back(F);
    return Queries;
  }
  return {Name};
}

// Whether fontconfig's answer to Query, asked on behalf of the face Name, is a face we take for it.
bool FamilyAccepted(const std::string& Name, const std::string& Query,
                    const std::vector<std::string>& Answered) {
  const std::string L = Lower(Name);
  const std::string Lq = Lower(Query);
  const TStandIn* S = StandInFor(L);
  if (S && S->Query[0] == 0) return true;
  for (const std::string& A : Answered) {
    const std::string La = Lower(A);
    if (La == L || La == Lq) return true;
    if (S)
      for (const char* F : S->Families)
        if (F && La == F) return true;
  }
  return false;
}

int FcWeightOf(int32_t Weight) {
  const int W = Weight <= 0 ? 400 : std::min(Weight, 1000);
  return FcWeightFromOpenType(W);
}

struct TVerticalMetrics {
  double Ascent;   // font units
  double Descent;  // font units, positive
  double UnitsPerEm;
};

// The cell the Windows font engine measured: the OS/2 table's Windows ascent and descent.
TVerticalMetrics VerticalMetrics(FT_Face Face) {
  TVerticalMetrics M{0, 0, Face->units_per_EM ? static_cast<double>(Face->units_per_EM) : 1000.0};
  const auto* Os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
  if (Os2 && Os2->usWinAscent + Os2->usWinDescent > 0) {
    M.Ascent = Os2->usWinAscent;
    M.Descent = Os2->usWinDescent;
  } else if (Face->ascender - Face->descender > 0) {
    M.Ascent = Face->ascender;
    M.Descent = -Face->descender;
  } else {
    M.Ascent = M.UnitsPerEm * 0.8;
    M.Descent = M.UnitsPerEm * 0.2;
  }
  return M;
}

void SizeFace(TFontFace& F, FT_Face Face, int32_t Height) {
  const TVerticalMetrics M = VerticalMetrics(Face);
  const double Cell = M.Ascent + M.Descent;
  if (Height == 0) Height = DefaultCellHeight;
  Height = std::clamp(Height, -MaxCellHeight, MaxCellHeight);
  if (Height > 0) {
    F.EmHeight = std::max(1, static_cast<int32_t>(std::nearbyint(Height * M.UnitsPerEm / Cell)));
    F.CellHeight = Height;
  } else {
    F.EmHeight = -Height;
    F.CellHeight = std::max(1, static_cast<int32_t>(std::nearbyint(Cell * F.EmHeight / M.UnitsPerEm)));
  }
  F.Ascent = static_cast<int32_t>(std::nearbyint(M.Ascent * F.EmHeight / M.UnitsPerEm));
  F.Ascent = std::min(F.Ascent, F.CellHeight);
  FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(F.EmHeight));
}

void SelectCharMap(FT_Face Face) {
  if (FT_Select_Charmap(Face, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(Face, FT_ENCODING_MS_SYMBOL);
}

FT_UInt GlyphIndex(FT_Face Face, uint8_t Code) {
  if (Face->charmap && Face->charmap->encoding == FT_ENCODING_MS_SYMBOL) {
    // Symbol fonts keep their characters in the private area above 0xF000.
    if (FT_UInt I = FT_Get_Char_Index(Face, 0xF000u + Code)) return I;
  }
  return FT_Get_Char_Index(Face, CodePoint(Code));
}

TGlyph CopyBitmap(FT_GlyphSlot Slot) {
  TGlyph G;
  const FT_Bitmap& Bm = Slot->bitmap;
  G.Left = Slot->bitmap_left;
  G.Top = Slot->bitmap_top;
  G.Width = static_cast<int32_t>(Bm.width);
  G.Height = static_cast<int32_t>(Bm.rows);
  G.Advance = static_cast<int32_t>((Slot->advance.x + 32) >> 6);
  G.Coverage.resize(static_cast<size_t>(G.Width) * G.Height);
  for (int32_t Y = 0; Y < G.Height; ++Y) {
    const uint8_t* Src = Bm.buffer + static_cast<ptrdiff_t>(Y) * Bm.pitch;
    uint8_t* Dst = &G.Coverage[static_cast<size_t>(Y) * G.Width];
    if (Bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::copy(Src, Src + G.Width, Dst);
    } else if (Bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int32_t X = 0; X < G.Width; ++X) Dst[X] = (Src[X >> 3] >> (7 - (X & 7))) & 1 ? 255 : 0;
    }
  }
  return G;
}

// One pixel of text: Cov of 255 writes the text colour, less blends towards it.
struct TInk {
  int32_t Depth;
  int32_t Bytes;
  uint8_t R, G, B;
  uint32_t Solid;  // the text colour as stored
};

uint8_t Mix(uint8_t D, uint8_t S, uint32_t Cov) {
  return static_cast<uint8_t>((D * (255 - Cov) + S * Cov + 127) / 255);
}

void InkPixel(uint8_t* P, const TInk& Ink, uint32_t Cov) {
  if (Cov == 255) {
    StorePixel(P, Ink.Bytes, Ink.Solid);
    return;
  }
  if (Ink.Depth >= 24) {  // bytes blue, green, red; the fourth byte becomes 0 as a full pixel's does
    P[0] = Mix(P[0], Ink.B, Cov);
    P[1] = Mix(P[1], Ink.G, Cov);
    P[2] = Mix(P[2], Ink.R, Cov);
    if (Ink.Bytes == 4) P[3] = 0;
    return;
  }
  uint8_t R = 0, G = 0, B = 0;
  PixelToRGBAt(Ink.Depth, LoadPixel(P, Ink.Bytes), R, G, B);
  StorePixel(P, Ink.Bytes, RGBToPixelAt(Ink.Depth, Mix(R, Ink.R, Cov), Mix(G, Ink.G, Cov), Mix(B, Ink.B, Cov)));
}

#if defined(__SSE2__)
// Four pixels of 32-bit text at once. Per byte the same Mix: D x (255 - Cov) + S x Cov + 127 stays
// within 16 bits, and (x x 0x8081) >> 23 is x div 255 for every 16-bit x. Cov 255 comes out as the
// text colour with a clear top byte, as a full pixel is written; Cov 0 leaves the pixel alone.
int64_t InkFour32(uint8_t* Row, const uint8_t* Cov, int64_t Count, const TInk& Ink) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Max = _mm_set1_epi16(255);
  const __m128i Round = _mm_set1_epi16(127);
  const __m128i Reciprocal = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  const __m128i Colour = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(Ink.Solid)), Zero);
  const __m128i Ink16 = _mm_unpacklo_epi64(Colour, Colour);  // two pixels' channels, 16 bits each
  const __m128i ChannelBytes = _mm_set1_epi32(0x00FFFFFF);
  auto Mix2 = [&](__m128i D, __m128i C) {
    const __m128i X = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(D, _mm_sub_epi16(Max, C)), _mm_mullo_epi16(Ink16, C)), Round);
    return _mm_srli_epi16(_mm_mulhi_epu16(X, Reciprocal), 7);
  };
  int64_t I = 0;
  for (; I + 4 <= Count; I += 4) {
    int32_t Four;
    std::memcpy(&Four, Cov + I, 4);
    if (Four == 0) continue;
    // Each coverage byte spread over its pixel's four bytes.
    const __m128i C8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(Four), _mm_cvtsi32_si128(Four));
    const __m128i C32 = _mm_unpacklo_epi16(C8, C8);
    __m128i* P = reinterpret_cast<__m128i*>(Row + I * 4);
    const __m128i D = _mm_loadu_si128(P);
    const __m128i Lo = Mix2(_mm_unpacklo_epi8(D, Zero), _mm_unpacklo_epi8(C32, Zero));
    const __m128i Hi = Mix2(_mm_unpackhi_epi8(D, Zero), _mm_unpackhi_epi8(C32, Zero));
    const __m128i Mixed = _mm_and_si128(_mm_packus_epi16(Lo, Hi), ChannelBytes);
    const __m128i Untouched = _mm_cmpeq_epi32(C32, Zero);
    _mm_storeu_si128(P, _mm_or_si128(_mm_and_si128(Untouched, D), _mm_andnot_si128(Untouched, Mixed)));
  }
  return I;
}
#endif

void DrawGlyph(TBufferVx& Buf, const TGlyph& G, int64_t Left, int64_t Top, const TInk& Ink) {
  const int64_t X0 = std::max<int64_t>(Left, 0), X1 = std::min<int64_t>(Left + G.Width, Buf.Width);
  const int64_t Y0 = std::max<int64_t>(Top, 0), Y1 = std::min<int64_t>(Top + G.Height, Buf.Height);
  for (int64_t Y = Y0; Y < Y1; ++Y) {
    const uint8_t* Cov = &G.Coverage[static_cast<size_t>(Y - Top) * G.Width];
    uint8_t* Row = Buf.RowTable[Y];
    int64_t X = X0;
#if defined(__SSE2__)
    if (Ink.Depth == 32 && X1 > X0) X += InkFour32(Row + X0 * 4, Cov + (X0 - Left), X1 - X0, Ink);
#endif
    for (; X < X1; ++X)
      if (const uint32_t C = Cov[X - Left]) InkPixel(Row + X * Ink.Bytes, Ink, C);
  }
}

} // namespace

// --- faces ---

TFontFace::~TFontFace() {
  if (Face) FT_Done_Face(static_cast<FT_Face>(Face));
}

const TGlyph& TFontFace::Glyph(uint8_t Code) {
  std::optional<TGlyph>& G = Glyphs[Code];
  if (!G) G = Code == BlockCode ? Block() : Render(Code);
  return *G;
}

TGlyph TFontFace::Render(uint8_t Code) {
  const FT_Face F = static_cast<FT_Face>(Face);
  if (FT_Load_Glyph(F, GlyphIndex(F, Code), FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return {};
  if (Synthetic) FT_GlyphSlot_Embolden(F->glyph);
  if (F->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(F->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return {};
  return CopyBitmap(F->glyph);
}

// As wide as a digit, from the height of a capital down to the baseline.
TGlyph TFontFace::Block() {
  const TGlyph Digit = Render('0');
  const TGlyph Capital = Render('H');
  TGlyph B;
  B.Advance = Digit.Advance > 0 ? Digit.Advance : std::max(1, EmHeight / 2);
  B.Width = std::max(1, B.Advance - 1);
  B.Top = Capital.Top > 0 ? Capital.Top : std::max(1, Ascent * 3 / 4);
  B.Height = B.Top;
  B.Coverage.assign(static_cast<size_t>(B.Width) * B.Height, 255);
  return B;
}

// --- engine ---

TFontEngine& TFontEngine::Shared() {
  static TFontEngine Engine;
  return Engine;
}

TFontEngine::TFontEngine() {
  FT_Library L = nullptr;
  if (FT_Init_FreeType(&L) == 0) Library = L;
  FcInit();
}

TFontEngine::~TFontEngine() {
  Requests.clear();
  Faces.clear();
  if (Library) FT_Done_FreeType(static_cast<FT_Library>(Library));
  // Lets fontconfig release its caches; nothing asks it for fonts after the engine is gone.
  FcFini();
}

std::optional<TFontEngine::TMatch> TFontEngine::Match(const std::string& Query, int32_t Weight) {
  FcPattern* P = FcPatternCreate();
  if (!P) return std::nullopt;
  FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8*>(Query.c_str()));
  FcPatternAddInteger(P, FC_WEIGHT, FcWeightOf(Weight));
  FcPatternAddInteger(P, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(P, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, P, FcMatchPattern);
  FcDefaultSubstitute(P);
  FcResult Result = FcResultNoMatch;
  FcPattern* Found = FcFontMatch(nullptr, P, &Result);
  FcPatternDestroy(P);
  if (!Found) return std::nullopt;
  TMatch M;
  FcChar8* S = nullptr;
  if (FcPatternGetString(Found, FC_FILE, 0, &S) == FcResultMatch) M.File = reinterpret_cast<char*>(S);
  FcPatternGetInteger(Found, FC_INDEX, 0, &M.Index);
  FcPatternGetInteger(Found, FC_WEIGHT, 0, &M.FcWeight);
  for (int I = 0; FcPatternGetString(Found, FC_FAMILY, I, &S) == FcResultMatch; ++I)
    M.Families.emplace_back(reinterpret_cast<char*>(S));
  FcPatternDestroy(Found);
  if (M.File.empty()) return std::nullopt;
  return M;
}

TFontFace* TFontEngine::Open(const TMatch& M, int32_t Weight, int32_t Height) {
  const bool Synthetic = Weight >= 600 && M.FcWeight < FC_WEIGHT_DEMIBOLD;
  auto Key = std::make_tuple(M.File, M.Index, Synthetic, Height);
  auto It = Faces.find(Key);
  if (It != Faces.end()) return It->second.get();
  FT_Face Face = nullptr;
  if (!Library || FT_New_Face(static_cast<FT_Library>(Library), M.File.c_str(), M.Index, &Face) != 0)
    return nullptr;
  auto F = std::make_unique<TFontFace>();
  F->Face = Face;
  F->Family = M.Families.empty() ? std::string() : M.Families.front();
  F->File = M.File;
  F->Synthetic = Synthetic;
  SelectCharMap(Face);
  SizeFace(*F, Face, Height);
  return (Faces[Key] = std::move(F)).get();
}

TFontFace* TFontEngine::FindLocked(const std::string& Name, int32_t Weight, int32_t Height) {
  for (const std::string& Query : QueriesFor(Name)) {
    const std::optional<TMatch> M = Match(Query, Weight);
    if (M && FamilyAccepted(Name, Query, M->Families)) return Open(*M, Weight, Height);
  }
  return nullptr;
}

TFontFace* TFontEngine::Find(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height) {
  std::lock_guard<std::mutex> Guard(Lock);
  auto Key = std::make_tuple(Name, Weight, CharSet, Height);
  auto It = Requests.find(Key);
  if (It != Requests.end()) return It->second;
  return Requests[Key] = FindLocked(Name, Weight, Height);
}

TFontFace* TFontEngine::Default() { return Find("sans-serif", 700, 0, DefaultCellHeight); }

// --- the buffer's text ---

void TBufferVx::SetFont(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height) {
  TFontEngine& Engine = TFontEngine::Shared();
  Font = Engine.Find(Name, Weight, CharSet, Height);
  if (!Font) Font = Engine.Find("Arial", Weight, 0, Height);
}

void TBufferVx::TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t Color) {
  TFontFace* Face = Font ? Font : TFontEngine::Shared().Default();
  if (!Face || Text.empty() || Width <= 0 || Height <= 0) return;
  TInk Ink{DisplayDepth, BytesPerPixel, 0, 0, 0, 0};
  PixelToRGBAt(DisplayDepth, Color, Ink.R, Ink.G, Ink.B);
  Ink.Solid = RGBToPixelAt(DisplayDepth, Ink.R, Ink.G, Ink.B);
  int64_t Pen = X;
  const int64_t Baseline = static_cast<int64_t>(Y) + Face->Ascent;
  for (const char C : Text) {
    if (Pen >= Width) break;
    const TGlyph& G = Face->Glyph(static_cast<uint8_t>(C));
    DrawGlyph(*this, G, Pen + G.Left, Baseline - G.Top, Ink);
    Pen += G.Advance;
  }
}

} // namespace vx
