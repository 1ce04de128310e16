// BMP, JPEG and PNG writers for screenshots. libjpeg and libpng report errors by long jumps, so
// each encoder runs inside a small C-style function that jumps back to a flag, and the C++ side
// raises the exception after every library object has been released.
#include "kit/ImageWriters.h"

#include "kit/BufferVx.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace vx {

namespace {

// Answers everything from the last dot to the end in upper case, dot included, so "shot.Png" gives
// ".PNG" and "dir.v2/shot" gives an empty string; an empty answer makes ImageFormatOf return None.
std::string UpperExtension(const std::string& FileName) {
  const auto Dot = FileName.find_last_of('.');
  if (Dot == std::string::npos) return {};
  // A dot inside a folder name is no extension.
  const auto Slash = FileName.find_last_of('/');
  if (Slash != std::string::npos && Slash > Dot) return {};
  std::string Ext = FileName.substr(Dot);
  for (char& C : Ext) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Ext;
}

// Lets a TFile close its stream when it leaves scope, including when a writer throws midway; a
// finished write closes through CloseFile instead, so the result is checked.
struct TFileCloser {
  void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

TFile CreateFile(const std::string& FileName) {
  // "wb" truncates an existing file and writes bytes without newline translation.
  TFile F(std::fopen(FileName.c_str(), "wb"));
  if (!F) throw std::runtime_error("Cannot create file \"" + FileName + "\"");
  return F;
}

[[noreturn]] void WriteFailed(const std::string& FileName) {
  throw std::runtime_error("Cannot write file \"" + FileName + "\"");
}

void CloseFile(TFile& F, const std::string& FileName) {
  // release hands the stream over first so the deleter does not close it a second time; fclose
  // flushes buffered data, so a write error may first show here.
  if (std::fclose(F.release()) != 0) WriteFailed(FileName);
}

// Little-endian, low byte first, as bitmap header fields are stored: 0x1234 gives 34 12.
void Put16(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}

// 0x00012345 gives 45 23 01 00.
void Put32(uint8_t* P, uint32_t V) {
  Put16(P, V & 0xFFFF);
  Put16(P + 2, V >> 16);
}

// The 14-byte file header and the 40-byte information header of an uncompressed 24-bit,
// bottom-up bitmap.
std::vector<uint8_t> BMPHeader(int32_t Width, int32_t Height, uint32_t RowBytes) {
  // 54 is the 14-byte file header plus the 40-byte information header; fields left at zero include
  // compression, where zero means uncompressed.
  std::vector<uint8_t> H(54, 0);
  // Example: width 10 gives RowBytes 32, so height 5 gives 160 image bytes and a file size of 214.
  const uint32_t ImageBytes = RowBytes * static_cast<uint32_t>(Height);
  H[0] = 'B';
  H[1] = 'M';
  Put32(&H[2], 54 + ImageBytes);
  Put32(&H[10], 54);
  Put32(&H[14], 40);
  Put32(&H[18], static_cast<uint32_t>(Width));
  // A positive height marks rows as stored bottom-up, which WriteBMP follows.
  Put32(&H[22], static_cast<uint32_t>(Height));
  Put16(&H[26], 1);
  Put16(&H[28], 24);
  Put32(&H[34], ImageBytes);
  return H;
}

// --- JPEG ---

struct TJpegError {
  // JpegErrorExit casts the err pointer, which addresses Manager, back to the whole struct; this
  // works only while Manager stays the first member.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr Info) {
  // libjpeg requires error_exit not to return; the jump resumes at EncodeJPEG's setjmp with the
  // value 1.
  std::longjmp(reinterpret_cast<TJpegError*>(Info->err)->Jump, 1);
}

// Runs the encoder over rows already converted; answers false when libjpeg failed.
bool EncodeJPEG(std::FILE* F, int32_t Width, int32_t Height, int Quality,
                const TImageRowSource& Rows, uint8_t* Row) {
  jpeg_compress_struct Info;
  TJpegError Error;
  Info.err = jpeg_std_error(&Error.Manager);
  Error.Manager.error_exit = JpegErrorExit;
  // setjmp answers 0 on the first pass and 1 after JpegErrorExit jumps back, and then the
  // compressor is destroyed and failure reported.
  if (setjmp(Error.Jump)) {
    jpeg_destroy_compress(&Info);
    return false;
  }
  jpeg_create_compress(&Info);
  jpeg_stdio_dest(&Info, F);
  Info.image_width = static_cast<JDIMENSION>(Width);
  Info.image_height = static_cast<JDIMENSION>(Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so components and colour space must be set before it;
  // the quality call then replaces the default tables.
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, Quality, TRUE);
  jpeg_start_compress(&Info, TRUE);
  for (int32_t Y = 0; Y < Height; ++Y) {
    // Each row is fetched into the one shared Row buffer just before it is written.
    Rows(Y, Row);
    JSAMPROW Line = Row;
    jpeg_write_scanlines(&Info, &Line, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return true;
}

// --- PNG ---

struct TPngJump {
  std::jmp_buf Jump;
};

// libpng requires its error callback not to return; the error pointer given at creation leads back
// to EncodePNG's jump buffer.
void PngError(png_structp Png, png_const_charp) {
  std::longjmp(static_cast<TPngJump*>(png_get_error_ptr(Png))->Jump, 1);
}

// Warnings are dropped rather than printed.
void PngWarning(png_structp, png_const_charp) {}

bool EncodePNG(std::FILE* F, int32_t Width, int32_t Height, const TImageRowSource& Rows,
               uint8_t* Row) {
  TPngJump Jump;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Jump, PngError, PngWarning);
  if (!Png) return false;
  png_infop Info = png_create_info_struct(Png);
  // When Info is null the condition stops before setjmp and the write struct is destroyed at once.
  if (!Info || setjmp(Jump.Jump)) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  png_init_io(Png, F);
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  for (int32_t Y = 0; Y < Height; ++Y) {
    Rows(Y, Row);
    png_write_row(Png, Row);
  }
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

} // namespace

TImageFormat ImageFormatOf(const std::string& FileName) {
  const std::string Ext = UpperExtension(FileName);
  if (Ext == ".BMP") return TImageFormat::BMP;
  if (Ext == ".JPG" || Ext == ".JPEG") return TImageFormat::JPEG;
  if (Ext == ".PNG") return TImageFormat::PNG;
  return TImageFormat::None;
}

void WriteBMP(const std::string& FileName, int32_t Width, int32_t Height,
              const TImageRowSource& Rows) {
  // Rows are padded to a multiple of four bytes: width 10 gives 30 bytes, rounded to 32.
  const uint32_t RowBytes = (static_cast<uint32_t>(Width) * 3 + 3) & ~3u;
  TFile F = CreateFile(FileName);
  const std::vector<uint8_t> Header = BMPHeader(Width, Height, RowBytes);
  if (std::fwrite(Header.data(), 1, Header.size(), F.get()) != Header.size()) WriteFailed(FileName);
  std::vector<uint8_t> Rgb(static_cast<size_t>(Width) * 3);
  // Padding bytes stay zero, since each row overwrites only its first Width * 3 bytes.
  std::vector<uint8_t> Line(RowBytes, 0);
  for (int32_t Y = Height - 1; Y >= 0; --Y) {
    Rows(Y, Rgb.data());
    for (int32_t X = 0; X < Width; ++X) {
      const uint8_t* S = &Rgb[static_cast<size_t>(X) * 3];
      uint8_t* D = &Line[static_cast<size_t>(X) * 3];
      // Bitmap pixels are stored blue, green, red, so each triple is reversed.
      D[0] = S[2];
      D[1] = S[1];
      D[2] = S[0];
    }
    if (std::fwrite(Line.data(), 1, RowBytes, F.get()) != RowBytes) WriteFailed(FileName);
  }
  CloseFile(F, FileName);
}

void WriteJPEG(const std::string& FileName, int32_t Width, int32_t Height, int Quality,
               const TImageRowSource& Rows) {
  TFile F = CreateFile(FileName);
  // At least one triple long, so Row.data() points to real storage even at width 0.
  std::vector<uint8_t> Row(static_cast<size_t>(std::max(Width, 1)) * 3);
  if (!EncodeJPEG(F.get(), Width, Height, Quality, Rows, Row.data())) WriteFailed(FileName);
  CloseFile(F, FileName);
}

void WritePNG(const std::string& FileName, int32_t Width, int32_t Height,
              const TImageRowSource& Rows) {
  TFile F = CreateFile(FileName);
  std::vector<uint8_t> Row(static_cast<size_t>(std::max(Width, 1)) * 3);
  if (!EncodePNG(F.get(), Width, Height, Rows, Row.data())) WriteFailed(FileName);
  CloseFile(F, FileName);
}

// --- screenshots of the frame buffers ---

void TBufferVx::SetJPEGQuality(uint8_t Quality) { JPEGQuality = Quality & 0x7F; }

void TBufferVx::SaveImage(const std::string& FileName) {
  const TImageFormat Format = ImageFormatOf(FileName);
  // RaiseError releases the surface before reporting, so an unsupported name leaves the buffer as
  // an empty picture.
  if (Format == TImageFormat::None) RaiseError("SaveImage", "Format not supported for saving...");
  std::vector<uint32_t> Xrgb(static_cast<size_t>(std::max(Width, 1)));
  const TImageRowSource Rows = [&](int32_t Y, uint8_t* Rgb) {
    ConvertRowToXrgb(RowTable[Y], DisplayDepth, Width, Xrgb.data());
    for (int32_t X = 0; X < Width; ++X, Rgb += 3) {
      // XRGB keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00FF8040 gives
      // 255, 128, 64.
      Rgb[0] = static_cast<uint8_t>(Xrgb[X] >> 16);
      Rgb[1] = static_cast<uint8_t>(Xrgb[X] >> 8);
      Rgb[2] = static_cast<uint8_t>(Xrgb[X]);
    }
  };
  // The writers' std::runtime_error passes through without RaiseError, so a failed write leaves
  // the surface in place.
  if (Format == TImageFormat::BMP) WriteBMP(FileName, Width, Height, Rows);
  else if (Format == TImageFormat::JPEG) WriteJPEG(FileName, Width, Height, JPEGQuality & 0xFF, Rows);
  else WritePNG(FileName, Width, Height, Rows);
}

} // namespace vx
