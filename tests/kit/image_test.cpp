// Screenshots: the BMP layout, JPEG and PNG files read back with their own libraries, the
// accepted extensions and the fatal refusal of any other.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Signed ints rather than bytes, so EXPECT_NEAR and ASSERT_EQ compare the channels as plain
// numbers, and a decoded byte triple converts into them without narrowing.
struct TRgb {
  int R, G, B;
};

// Four quadrants of distinct colours, so that an image flipped or mirrored shows.
constexpr TRgb Quadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The index is 1 for the right half plus 2 for the bottom half, giving red top left, green top
// right, blue bottom left and white bottom right. With W = 37 the split falls at X = 18, so on odd
// sizes the right half is one column wider.
TRgb QuadrantAt(int32_t X, int32_t Y, int32_t W, int32_t H) {
  return Quadrants[(X >= W / 2 ? 1 : 0) + (Y >= H / 2 ? 2 : 0)];
}

// Writes each pixel through the row table at a BytesPerPixel stride and converts the quadrant
// colour for the buffer's depth, so the same picture is painted at 15, 16, 24 and 32 bits.
void PaintQuadrants(TBufferVx& B) {
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) {
      const TRgb C = QuadrantAt(X, Y, B.Width, B.Height);
      StorePixel(B.RowTable[Y] + X * B.BytesPerPixel, B.BytesPerPixel,
                 RGBToPixelAt(B.DisplayDepth, static_cast<uint8_t>(C.R), static_cast<uint8_t>(C.G),
                              static_cast<uint8_t>(C.B)));
    }
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which the
// size assertions then catch.
std::vector<uint8_t> ReadAll(const fs::path& P) {
  std::ifstream F(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), {}};
}

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the shift,
// because a byte of 128 or more shifted by 24 as an int would reach the sign bit.
uint32_t U32(const std::vector<uint8_t>& D, size_t At) {
  return D[At] | D[At + 1] << 8 | D[At + 2] << 16 | static_cast<uint32_t>(D[At + 3]) << 24;
}

// Holds packed 8-bit RGB, three bytes per pixel, rows top-down. Width and Height stay 0 when
// decoding failed.
struct TDecoded {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  TRgb At(int32_t X, int32_t Y) const {
    const uint8_t* P = &Rgb[(static_cast<size_t>(Y) * Width + X) * 3];
    return {P[0], P[1], P[2]};
  }
};

// Manager is the first member, so the jpeg_error_mgr pointer that libjpeg hands to error_exit is
// also the address of the whole TJpegFail, and it can be cast back to reach Jump.
struct TJpegFail {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

bool DecodeJPEGInto(std::FILE* F, TDecoded& Out) {
  jpeg_decompress_struct Info;
  TJpegFail Fail;
  Info.err = jpeg_std_error(&Fail.Manager);
  // libjpeg's default error_exit ends the process. This one jumps back to the setjmp below
  // instead, so a bad file fails one test rather than the whole run.
  Fail.Manager.error_exit = [](j_common_ptr C) { std::longjmp(reinterpret_cast<TJpegFail*>(C->err)->Jump, 1); };
  // setjmp returns 0 on the first pass. A later longjmp from error_exit lands here with 1, and the
  // decoder is destroyed before failure is reported.
  if (setjmp(Fail.Jump)) {
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_create_decompress(&Info);
  jpeg_stdio_src(&Info, F);
  jpeg_read_header(&Info, TRUE);
  // This must be set between reading the header and starting decompression. It makes the output
  // three RGB bytes per pixel, whatever the file's colour space.
  Info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&Info);
  Out.Width = static_cast<int32_t>(Info.output_width);
  Out.Height = static_cast<int32_t>(Info.output_height);
  Out.Rgb.resize(static_cast<size_t>(Out.Width) * Out.Height * 3);
  // Reads one scanline per call straight into its place in Out.Rgb. output_scanline counts the
  // rows already delivered, so it also gives the destination row.
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = &Out.Rgb[static_cast<size_t>(Info.output_scanline) * Out.Width * 3];
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

// On a file that cannot be opened or decoded, the result is reset to an empty 0 by 0 image, which
// the width and height assertions then report.
TDecoded DecodeJPEG(const fs::path& P) {
  TDecoded D;
  std::FILE* F = std::fopen(P.c_str(), "rb");
  if (!F) return D;
  if (!DecodeJPEGInto(F, D)) D = {};
  std::fclose(F);
  return D;
}

// Uses libpng's simplified API. The version field must be set before the read begins, and the
// format is chosen afterwards so that the library converts to 8-bit RGB.
TDecoded DecodePNG(const fs::path& P) {
  TDecoded D;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, P.c_str())) return D;
  Image.format = PNG_FORMAT_RGB;
  D.Width = static_cast<int32_t>(Image.width);
  D.Height = static_cast<int32_t>(Image.height);
  // PNG_IMAGE_SIZE uses the chosen format, so this is width * height * 3. The row stride of 0
  // below means rows are packed with no gap.
  D.Rgb.resize(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, D.Rgb.data(), 0, nullptr)) return {};
  return D;
}

class ImageTest : public ::testing::Test {
protected:
  // Each process id gets its own directory, so concurrent runs of this binary do not write over
  // each other's files. TearDown removes the directory with everything in it.
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("vx_image_test_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

// 800 * 3 = 2400 bytes per row is already a multiple of 4, so the file is 14 + 40 + 600 * 2400 =
// 1,440,054 bytes with no padding. The fields checked are file size at 2, pixel offset at 10,
// header size at 14, width and height at 18 and 22, planes at 26, bit count at 28 and compression
// at 30.
TEST_F(ImageTest, BmpOf800By600HasTheWindowsLayout) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(800, 600);
  PaintQuadrants(*B);
  const fs::path P = Dir / "shot.bmp";
  B->SaveImage(P.string());
  const std::vector<uint8_t> D = ReadAll(P);
  ASSERT_EQ(D.size(), 14u + 40u + 600u * 2400u);
  EXPECT_EQ(D[0], 'B');
  EXPECT_EQ(D[1], 'M');
  EXPECT_EQ(U32(D, 2), D.size());
  EXPECT_EQ(U32(D, 10), 54u);
  EXPECT_EQ(U32(D, 14), 40u);
  EXPECT_EQ(U32(D, 18), 800u);
  EXPECT_EQ(U32(D, 22), 600u);  // positive: rows bottom-up
  EXPECT_EQ(D[26] | D[27] << 8, 1);
  EXPECT_EQ(D[28] | D[29] << 8, 24);
  EXPECT_EQ(U32(D, 30), 0u);  // uncompressed
  // The first stored row is the bottom one: blue on the left, white on the right, as B, G, R.
  EXPECT_EQ(D[54], 255);
  EXPECT_EQ(D[55], 0);
  EXPECT_EQ(D[56], 0);
  // x = 799 lies in the white quadrant, so its blue and green bytes are both 255.
  EXPECT_EQ(D[54 + 799 * 3], 255);
  EXPECT_EQ(D[54 + 799 * 3 + 1], 255);
  // The last stored row is the top one: red on the left.
  const size_t Top = 54 + 599 * 2400;
  EXPECT_EQ(D[Top], 0);
  EXPECT_EQ(D[Top + 2], 255);
}

// Three 24-bit pixels take 9 bytes, padded to 12, so two rows give the 24 image bytes. The name
// ends in .BMP, so an upper-case extension is accepted too.
TEST_F(ImageTest, BmpRowsArePaddedToFourBytes) {
  TImageTestKit Kit(16);
  auto B = Kit.Buffer(3, 2);
  PaintQuadrants(*B);
  const fs::path P = Dir / "small.BMP";
  B->SaveImage(P.string());
  const std::vector<uint8_t> D = ReadAll(P);
  ASSERT_EQ(D.size(), 54u + 2 * 12u);
  EXPECT_EQ(U32(D, 34), 24u);  // image bytes
  EXPECT_EQ(D[54 + 9], 0);     // padding
  EXPECT_EQ(D[54 + 10], 0);
  EXPECT_EQ(D[54 + 11], 0);
}

class ImageDepthTest : public ImageTest, public ::testing::WithParamInterface<int32_t> {};

INSTANTIATE_TEST_SUITE_P(Depths, ImageDepthTest, ::testing::Values(15, 16, 24, 32));

// Every channel of the quadrant colours is 0 or 255, and the test demands those values back
// exactly from every depth, including 15 and 16 bits.
TEST_P(ImageDepthTest, PngReadsBackWithTheExactColours) {
  TImageTestKit Kit(GetParam());
  auto B = Kit.Buffer(37, 21);
  PaintQuadrants(*B);
  const fs::path P = Dir / "shot.png";
  B->SaveImage(P.string());
  const TDecoded D = DecodePNG(P);
  ASSERT_EQ(D.Width, 37);
  ASSERT_EQ(D.Height, 21);
  for (int32_t Y = 0; Y < 21; ++Y)
    for (int32_t X = 0; X < 37; ++X) {
      const TRgb Want = QuadrantAt(X, Y, 37, 21), Got = D.At(X, Y);
      ASSERT_EQ(Got.R, Want.R);
      ASSERT_EQ(Got.G, Want.G);
      ASSERT_EQ(Got.B, Want.B);
    }
}

// Quality 95 must keep flat colour within 12 of its value. The samples sit one per quadrant,
// inside the splits at x = 32 and y = 24.
TEST_P(ImageDepthTest, JpegReadsBackWithColoursWithinTolerance) {
  TImageTestKit Kit(GetParam());
  auto B = Kit.Buffer(64, 48);
  PaintQuadrants(*B);
  B->SetJPEGQuality(95);
  const fs::path P = Dir / "shot.jpg";
  B->SaveImage(P.string());
  const TDecoded D = DecodeJPEG(P);
  ASSERT_EQ(D.Width, 64);
  ASSERT_EQ(D.Height, 48);
  // Away from the quadrant edges, where the encoder blurs the colours.
  for (const auto& [X, Y] : {std::pair{8, 8}, {56, 8}, {8, 40}, {56, 40}}) {
    const TRgb Want = QuadrantAt(X, Y, 64, 48), Got = D.At(X, Y);
    EXPECT_NEAR(Got.R, Want.R, 12);
    EXPECT_NEAR(Got.G, Want.G, 12);
    EXPECT_NEAR(Got.B, Want.B, 12);
  }
}

// A pixel value that changes with both X and Y gives the encoder detail to discard, so the lower
// quality shows in the file size.
TEST_F(ImageTest, LowerQualityMakesASmallerJpeg) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(64, 64);
  for (int32_t Y = 0; Y < 64; ++Y)
    for (int32_t X = 0; X < 64; ++X) Store32(B->RowTable[Y] + X * 4, static_cast<uint32_t>(X * 4 * 0x010203 + Y * 77));
  B->SetJPEGQuality(95);
  B->SaveImage((Dir / "hi.jpg").string());
  B->SetJPEGQuality(10);
  B->SaveImage((Dir / "lo.jpg").string());
  EXPECT_LT(fs::file_size(Dir / "lo.jpg"), fs::file_size(Dir / "hi.jpg"));
}

// The default is 50. Only the low seven bits of a setting are kept: 200 is binary 11001000, whose
// low seven bits 1001000 make 72. 95 fits in seven bits and is kept as is.
TEST(ImageQualityTest, OnlySevenBitsAreKept) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(4, 4);
  EXPECT_EQ(B->JPEGQuality, 50);
  B->SetJPEGQuality(200);
  EXPECT_EQ(B->JPEGQuality, 72);
  B->SetJPEGQuality(95);
  EXPECT_EQ(B->JPEGQuality, 95);
}

class ImageNameTest : public ImageTest, public ::testing::WithParamInterface<const char*> {};

// Extensions in any case, and names with more than one dot (where only the last extension counts),
// must each produce a non-empty file.
TEST_P(ImageNameTest, AcceptedExtensionWritesAFile) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(8, 8);
  const fs::path P = Dir / GetParam();
  B->SaveImage(P.string());
  EXPECT_GT(fs::file_size(P), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, ImageNameTest,
                         ::testing::Values("a.jpeg", "b.Jpg", "c.JPG", "a.b.png", "d.bmp", "e.PnG"));

class RefusedNameTest : public ImageTest, public ::testing::WithParamInterface<const char*> {};

// The final path component decides. No extension, an unknown one, png followed by another
// extension, and a directory named .png all raise KitException with this exact text and leave no
// file behind.
TEST_P(RefusedNameTest, OtherExtensionsAreFatal) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(8, 8);
  const fs::path P = Dir / GetParam();
  try {
    B->SaveImage(P.string());
    FAIL() << "saved " << GetParam();
  } catch (const KitException& E) {
    EXPECT_STREQ(E.what(), "[TBufferVx]SaveImage -> Format not supported for saving...");
  }
  EXPECT_FALSE(fs::exists(P));
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedNameTest,
                         ::testing::Values("picture", "picture.gif", "picture.png.txt", "dir.png/picture"));

// A path into a missing directory makes SaveImage throw std::runtime_error. The width is read
// afterwards to show the object is left intact.
TEST_F(ImageTest, UnwritableFileRaisesAndKeepsTheBufferUsable) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(8, 8);
  EXPECT_THROW(B->SaveImage((Dir / "no" / "such" / "folder.png").string()), std::runtime_error);
  EXPECT_EQ(B->Width, 8);
}

// A 5000-byte file is there first. The expected size, 54 + 8 rows of 24 bytes = 246, shows the
// file is truncated rather than written over in place with the old tail left.
TEST_F(ImageTest, ExistingFileIsOverwritten) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(8, 8);
  const fs::path P = Dir / "again.bmp";
  std::ofstream(P) << std::string(5000, 'x');
  B->SaveImage(P.string());
  EXPECT_EQ(fs::file_size(P), 54u + 8 * 24u);
}

} // namespace
} // namespace vx
