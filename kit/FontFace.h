#pragma once
// The kit's font engine: faces found by family name through fontconfig, rendered by FreeType,
// sized the way the Windows font engine sized them (a positive height is the cell height,
// ascent plus descent) and cached per face and size, so that text drawn every tick costs only
// the blending of cached glyph coverage.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vx {

// Antialiased coverage of one character, placed relative to the pen on the baseline.
struct TGlyph {
  int32_t Left = 0;     // from the pen to the first column
  int32_t Top = 0;      // from the baseline up to the first row
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Advance = 0;  // pen movement in whole pixels
  std::vector<uint8_t> Coverage;  // Width x Height, 0..255
};

class TFontLibrary;

// One face at one size. Made and owned by the font engine; buffers hold plain pointers to it.
struct TFontFace {
  std::string Family;      // the family fontconfig answered
  std::string File;
  int32_t CellHeight = 0;  // ascent + descent in pixels
  int32_t Ascent = 0;      // from the cell's top to the baseline
  int32_t EmHeight = 0;    // pixels per em
  bool Synthetic = false;  // bold made by emboldening a regular face

  // The glyph of a single-byte character (bytes from 128 up are Windows-1252).
  const TGlyph& Glyph(uint8_t Code);

  ~TFontFace();

private:
  friend class TFontEngine;
  void* Face = nullptr;  // FT_Face
  std::array<std::optional<TGlyph>, 256> Glyphs;
  TGlyph Render(uint8_t Code);
  TGlyph Block();
};

class TFontEngine {
public:
  // The process's font engine, as the system's font engine was one per process.
  static TFontEngine& Shared();

  // The face for a logical font, or nullptr when there is no font of that family (the
  // family fontconfig answers is another one). Height > 0 is the cell height, < 0 the em
  // height, 0 the default size. The face lives as long as the engine.
  TFontFace* Find(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height);
  // Any face of the generic family, for text drawn before a font was chosen.
  TFontFace* Default();

  ~TFontEngine();
  TFontEngine(const TFontEngine&) = delete;
  TFontEngine& operator=(const TFontEngine&) = delete;

private:
  TFontEngine();
  struct TMatch {
    std::string File;
    int Index = 0;
    std::vector<std::string> Families;
    int FcWeight = 0;
  };
  std::optional<TMatch> Match(const std::string& Query, int32_t Weight);
  TFontFace* Open(const TMatch& M, int32_t Weight, int32_t Height);
  TFontFace* FindLocked(const std::string& Name, int32_t Weight, int32_t Height);

  std::mutex Lock;
  void* Library = nullptr;  // FT_Library
  // Every logical font asked for (name, weight, character set, height) and its face; nullptr
  // when that family is missing.
  std::map<std::tuple<std::string, int32_t, int32_t, int32_t>, TFontFace*> Requests;
  // The faces themselves, one per font file, synthetic bold and height.
  std::map<std::tuple<std::string, int, bool, int32_t>, std::unique_ptr<TFontFace>> Faces;
};

} // namespace vx
