// Display devices, the pixel conversions, the mode table and the kit's fatal error path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>

#include "kit/Vexel.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Thrown by the test's exit hook so that "the run ends" can be observed.
struct TRunEnded {
  // Exit code the kit passed to its Exit hook.
  int Code;
};

// Each test starts and ends with KitReset, which also restores the default hooks, so globals and
// hooks set by one test cannot reach the next.
class VexelTest : public ::testing::Test {
protected:
  void SetUp() override {
    KitReset();
    Output = std::make_shared<TMemoryDisplayOutput>(32);
    // The seed and test name keep each test's directory apart, and it is wiped before use so an
    // old VX_ERR.txt cannot affect the log tests.
    Dir = fs::temp_directory_path() /
          ("vexel_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    KitHooks().ErrorLogPath = (Dir / "VX_ERR.txt").string();
    // A fixed stamp makes the appended log line comparable byte for byte.
    KitHooks().TimeStamp = [] { return std::string("[2026.01.02 03:04:05]"); };
    // Throwing instead of exiting lets a test observe the end of the run and keep the process
    // alive.
    KitHooks().Exit = [](int Code) { throw TRunEnded{Code}; };
  }
  void TearDown() override {
    KitReset();
    fs::remove_all(Dir);
  }

  // Returns what() of the KitException the action throws, or "(no error)" when it returns
  // normally; other exceptions pass through.
  std::string ErrorOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const KitException& E) {
      return E.what();
    }
    return "(no error)";
  }

  std::string ReadLog() {
    // Binary mode keeps the CRLF line ends the kit writes.
    std::ifstream In(KitHooks().ErrorLogPath, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

  std::shared_ptr<TMemoryDisplayOutput> Output;
  fs::path Dir;
};

struct TPackCase {
  int32_t Depth;
  uint8_t R, G, B;
  uint32_t Pixel;
};

TEST(PixelConversion, PacksByDepth) {
  // 15 bits pack 5-5-5 and 16 bits 5-6-5 from each channel's high bits: 0x80, 0x40, 0x20 give 16,
  // 8, 4 at 15 bits but 16, 16, 4 at 16 bits, where green keeps one more bit; 24 and 32 bits give
  // 0xRRGGBB, and depth 8 gives 0.
  const TPackCase Cases[] = {
      {15, 255, 255, 255, 0x7FFF},   {16, 255, 255, 255, 0xFFFF},
      {24, 255, 255, 255, 0xFFFFFF}, {32, 255, 255, 255, 0xFFFFFF},
      {15, 0x80, 0x40, 0x20, (16u << 10) | (8u << 5) | 4u},
      {16, 0x80, 0x40, 0x20, (16u << 11) | (16u << 5) | 4u},
      {24, 0x12, 0x34, 0x56, 0x123456}, {32, 0x12, 0x34, 0x56, 0x123456},
      {8, 255, 255, 255, 0},
  };
  for (const TPackCase& C : Cases) {
    DisplayDepth = static_cast<uint8_t>(C.Depth);
    EXPECT_EQ(RGBToPixel(C.R, C.G, C.B), C.Pixel) << "depth " << C.Depth;
  }
  // DisplayDepth is global, so it is set back to 0 after the loop.
  DisplayDepth = 0;
}

TEST(PixelConversion, UnpacksByDepth) {
  // The expectations match field × 255 / field maximum, rounded down: 1 × 255 / 31 = 8 for red and
  // blue, 2 × 255 / 63 = 8 for green, and a full field gives 255; at 32 bits the top byte is
  // ignored.
  const TPackCase Cases[] = {
      {16, 8, 8, 8, 0x0841},         {16, 255, 255, 255, 0xFFFF},
      {15, 255, 255, 255, 0x7FFF},   {15, 8, 8, 8, 0x0421},
      {24, 0x12, 0x34, 0x56, 0x123456}, {32, 0x12, 0x34, 0x56, 0xFF123456},
      {16, 0, 4, 0, 1u << 5},        // one step of green's six bits: floor(255 / 63)
  };
  for (const TPackCase& C : Cases) {
    DisplayDepth = static_cast<uint8_t>(C.Depth);
    // The channels start at 1 so each one has to be written by the call.
    uint8_t R = 1, G = 1, B = 1;
    PixelToRGB(C.Pixel, R, G, B);
    EXPECT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{C.R, C.G, C.B}))
        << "depth " << C.Depth << " pixel " << C.Pixel;
  }
  DisplayDepth = 0;
}

TEST(PixelConversion, UnknownDepthLeavesChannelsAlone) {
  uint8_t R = 1, G = 2, B = 3;
  PixelToRGBAt(8, 0xFFFFFF, R, G, B);
  EXPECT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{1, 2, 3}));
}

TEST(PixelConversion, RoundTripKeepsEveryPixelValue) {
  for (int32_t Depth : {15, 16, 24, 32}) {
    for (int V = 0; V < 256; V += 5) {
      const uint8_t R = static_cast<uint8_t>(V), G = static_cast<uint8_t>(255 - V),
                    B = static_cast<uint8_t>(V * 7);
      const uint32_t Pixel = RGBToPixelAt(Depth, R, G, B);
      uint8_t R2, G2, B2;
      PixelToRGBAt(Depth, Pixel, R2, G2, B2);
      // At 15 and 16 bits the low channel bits are lost, so only the repacked pixel must match; at
      // 24 and 32 bits the channels themselves come back.
      ASSERT_EQ(RGBToPixelAt(Depth, R2, G2, B2), Pixel) << "depth " << Depth << " v " << V;
      if (Depth >= 24) {
        ASSERT_EQ((std::array<int, 3>{R2, G2, B2}), (std::array<int, 3>{R, G, B}));
      }
    }
  }
}

TEST_F(VexelTest, ModeSupportedMatchesSizeAndDepthIgnoringRefresh) {
  // The same 800×600×32 mode at two refresh rates still counts as two table entries.
  Output->ModeList = {{800, 600, 32, 60}, {800, 600, 32, 75}, {640, 480, 8, 60}};
  KitStartup(*Output);
  EXPECT_EQ(ModeTable.Count, 3);
  EXPECT_TRUE(ModeSupported(800, 600, 32));
  EXPECT_FALSE(ModeSupported(800, 600, 16));
  EXPECT_FALSE(ModeSupported(640, 480, 8));  // 8 bits never pass, even when listed
  // An empty table rejects every mode.
  ModeTable = TModeTable{};
  EXPECT_FALSE(ModeSupported(800, 600, 32));
}

TEST_F(VexelTest, WindowedCreationFillsFieldsAndClearsBothSurfaces) {
  KitStartup(*Output);
  // The odd width 801 shows integer halving: CenterX 400 and MaxX 800, while 600 gives CenterY 300
  // and MaxY 599.
  TVexel Display(Output, 801, 600);
  EXPECT_EQ(Display.Width, 801);
  EXPECT_EQ(Display.CenterX, 400);
  EXPECT_EQ(Display.CenterY, 300);
  EXPECT_EQ(Display.MaxX, 800);
  EXPECT_EQ(Display.MaxY, 599);
  EXPECT_EQ(Display.BitsPerPixel, 32);
  EXPECT_EQ(DisplayDepth, 32);
  EXPECT_FALSE(Display.FullScreen);
  EXPECT_FALSE(FullScreenActive);
  EXPECT_TRUE(Output->IsOpen);
  EXPECT_FALSE(Output->IsFullScreen);
  EXPECT_EQ(Output->OpenWidth, 801);
  // Creation clears each surface once with pixel value 0.
  EXPECT_EQ(Output->PrimaryFills, std::vector<uint32_t>{0});
  EXPECT_EQ(Output->SecondaryFills, std::vector<uint32_t>{0});
  EXPECT_EQ(ModeTable.Count, 0);  // creating a display empties the table
  EXPECT_FALSE(ModeSupported(800, 600, 32));
}

TEST_F(VexelTest, FiveFiveFiveDesktopGivesDepth15) {
  auto Output15 = std::make_shared<TMemoryDisplayOutput>(15);
  TVexel Display(Output15, 800, 600);
  EXPECT_EQ(Display.BitsPerPixel, 15);
  EXPECT_EQ(DisplayDepth, 15);
}

TEST_F(VexelTest, EightBitDesktopFailsAndReleasesTheOutput) {
  auto Output8 = std::make_shared<TMemoryDisplayOutput>(8);
  EXPECT_EQ(ErrorOf([&] { TVexel Display(Output8, 800, 600); }),
            "[TVexel]Create -> Desktop color depth not supported (only 15,16,24,32bit)");
  EXPECT_FALSE(Output8->IsOpen);
  EXPECT_EQ(Output8->CursorCount, 1);  // released once, as its destructor would
}

TEST_F(VexelTest, OutputThatCannotOpenIsReported) {
  Output->OpenFailure = "no screen";
  EXPECT_EQ(ErrorOf([&] { TVexel Display(Output, 800, 600); }),
            "[TVexel]DirectDrawCreate -> no screen");
}

TEST_F(VexelTest, FullScreenCreationAndDestruction) {
  KitStartup(*Output);
  {
    TFullVexel Display(Output, 800, 600, 32);
    EXPECT_TRUE(Display.FullScreen);
    EXPECT_TRUE(FullScreenActive);
    EXPECT_EQ(Display.BitsPerPixel, 32);
    EXPECT_TRUE(Output->IsFullScreen);
    // CursorCount falls to -1 while full screen is active.
    EXPECT_EQ(Output->CursorCount, -1);
  }
  // Shown once by the full-screen destructor and once more by the window's.
  EXPECT_EQ(Output->CursorCount, 1);
  EXPECT_FALSE(Output->IsFullScreen);
  EXPECT_FALSE(Output->IsOpen);
}

TEST_F(VexelTest, FullScreenModeIsCheckedBeforeAnythingChanges) {
  Output->ModeList = {{800, 600, 16, 60}};
  KitStartup(*Output);
  EXPECT_EQ(ErrorOf([&] { TFullVexel Display(Output, 800, 600, 32); }),
            "[TFullVexel]Create -> Selected display mode not supported...");
  // OpenWidth still 0 shows the output was never opened.
  EXPECT_EQ(Output->OpenWidth, 0);
  EXPECT_FALSE(FullScreenActive);
}

TEST_F(VexelTest, SecondFullScreenDeviceIsRefused) {
  KitStartup(*Output);
  { TVexel Window(Output, 800, 600); }
  EXPECT_EQ(ErrorOf([&] { TFullVexel Display(Output, 800, 600, 32); }),
            "[TFullVexel]Create -> Selected display mode not supported...");
}

TEST_F(VexelTest, FullScreenOpenFailureRaisesThroughTheWindowRoutine) {
  KitStartup(*Output);
  Output->OpenFailure = "busy";
  EXPECT_EQ(ErrorOf([&] { TFullVexel Display(Output, 800, 600, 32); }),
            "[TVexel]DirectDrawCreate -> busy");
  EXPECT_FALSE(FullScreenActive);
  EXPECT_EQ(Output->CursorCount, 2);  // one full-screen disposal: two shows
}

TEST_F(VexelTest, LostFillRestoresAndDropsTheFill) {
  TVexel Display(Output, 800, 600);
  // Restores made during creation are dropped so only those caused by the lost fill are compared.
  Output->Restores.clear();
  // The first fill answers SurfaceLost: both surfaces are restored and the fill is not repeated,
  // so SecondaryFills keeps only the 0 from creation.
  Output->FillAnswers = {TDisplayResult::SurfaceLost};
  Display.ClearSecondary(0x123456);
  EXPECT_EQ(Output->SecondaryFills, std::vector<uint32_t>{0});
  EXPECT_EQ(Output->Restores,
            (std::vector<TDisplaySurface>{TDisplaySurface::Primary, TDisplaySurface::Secondary}));
}

TEST_F(VexelTest, BusyFillIsRetriedUntilDone) {
  TVexel Display(Output, 800, 600);
  // The fill is retried through two StillDrawing answers and lands once, after the creation fill
  // of 0.
  Output->FillAnswers = {TDisplayResult::StillDrawing, TDisplayResult::StillDrawing};
  Display.ClearPrimary(0xFF);
  EXPECT_EQ(Output->PrimaryFills, (std::vector<uint32_t>{0, 0xFF}));
}

TEST_F(VexelTest, KitErrorWritesNoLogWhenTheFileIsMissing) {
  EXPECT_EQ(ErrorOf([] { KitError("boom"); }), "boom");
  // No log file existed, and KitError does not create one.
  EXPECT_FALSE(fs::exists(KitHooks().ErrorLogPath));
}

TEST_F(VexelTest, KitErrorAppendsOneLineToAnExistingLog) {
  { std::ofstream(KitHooks().ErrorLogPath, std::ios::binary) << "old\r\n"; }
  EXPECT_EQ(ErrorOf([] { KitError("[TVexel]Create -> x"); }), "[TVexel]Create -> x");
  // The log gains the stamp, a space, the message and CRLF after the existing text.
  EXPECT_EQ(ReadLog(), "old\r\n[2026.01.02 03:04:05] [TVexel]Create -> x\r\n");
}

TEST_F(VexelTest, DefaultTimeStampHasTheGamePattern) {
  // KitReset puts back the default TimeStamp hook that SetUp replaced.
  KitReset();
  const std::string Stamp = KitHooks().TimeStamp();
  const std::string Shape = "[dddd.dd.dd dd:dd:dd]";
  ASSERT_EQ(Stamp.size(), Shape.size()) << Stamp;
  for (size_t i = 0; i < Shape.size(); ++i) {
    if (Shape[i] == 'd') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(Stamp[i]))) << Stamp;
    } else {
      EXPECT_EQ(Stamp[i], Shape[i]) << Stamp;
    }
  }
}

TEST_F(VexelTest, KitErrorInFullScreenEndsTheRunWithFailure) {
  KitStartup(*Output);
  TFullVexel Display(Output, 800, 600, 32);
  int Code = -1;
  try {
    KitError("fatal");
  } catch (const TRunEnded& End) {
    Code = End.Code;
  }
  EXPECT_EQ(Code, 1);
  // Full screen was left before the Exit hook threw.
  EXPECT_FALSE(Output->IsFullScreen);  // the desktop came back first
}

// The real exit runs here in a child process; setting FullScreenActive alone sends KitError down
// the exit path with code 1.
TEST(KitErrorDeathTest, FullScreenRunExitsNonZero) {
  KitReset();
  FullScreenActive = true;
  EXPECT_EXIT(KitError("fatal"), ::testing::ExitedWithCode(1), "");
  KitReset();
}

} // namespace
} // namespace vx
