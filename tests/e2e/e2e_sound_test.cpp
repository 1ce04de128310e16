// The real program plays its title song into a file through SDL's disk audio driver while a
// player clicks "Options"; then a listen to what came out: the song is audible, and the menu
// click rings at its own pitch far above the song, then dies away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Scratch = VX_SCRATCH_DIR;

constexpr double MixRate = 22050.0;
// The click is 16 frames high, 16 frames of noise: one period every 32 frames.
constexpr double ClickHz = MixRate / 32.0;
// One audio block: the click keeps its phase within it, so the whole window adds up coherently.
constexpr size_t Window = 2048;
constexpr size_t Hop = 256;

std::string ReadText(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

// The disk driver's raw interleaved 16-bit stereo, folded to mono; a torn last frame is dropped.
std::vector<double> ReadMono(const fs::path& Path) {
  const std::string Raw = ReadText(Path);
  std::vector<double> Mono(Raw.size() / 4);
  for (size_t i = 0; i < Mono.size(); ++i) {
    int16_t Left, Right;
    std::memcpy(&Left, Raw.data() + 4 * i, 2);
    std::memcpy(&Right, Raw.data() + 4 * i + 2, 2);
    Mono[i] = (static_cast<double>(Left) + Right) / 2.0;
  }
  return Mono;
}

// Amplitude of the click's pitch in one window (Goertzel), its DC removed first.
double ClickPitchAmplitude(const std::vector<double>& S, size_t Start) {
  double Mean = 0.0;
  for (size_t i = Start; i < Start + Window; ++i) Mean += S[i];
  Mean /= Window;
  const double Coeff = 2.0 * std::cos(2.0 * std::numbers::pi * ClickHz / MixRate);
  double A = 0.0, B = 0.0;
  for (size_t i = Start; i < Start + Window; ++i) {
    const double Next = S[i] - Mean + Coeff * A - B;
    B = A;
    A = Next;
  }
  return 2.0 * std::sqrt(std::max(0.0, A * A + B * B - Coeff * A * B)) / Window;
}

double Rms(const std::vector<double>& S, size_t From, size_t To) {
  double Sum = 0.0;
  for (size_t i = From; i < To; ++i) Sum += S[i] * S[i];
  return To > From ? std::sqrt(Sum / static_cast<double>(To - From)) : 0.0;
}

struct TListening {
  std::vector<double> Mono;
  std::vector<double> Pitch;  // ClickPitchAmplitude at every Hop
  size_t SongStart = 0;       // first sound in the file
  size_t ClickWindow = 0;     // first window that reaches half the loudest click
  double ClickPeak = 0.0;

  size_t At(size_t WindowIndex) const { return WindowIndex * Hop; }

  // Loudest click pitch over the song windows wholly before the click's first window.
  double SongPitchMax() const {
    double Max = 0.0;
    for (size_t w = 0; w < Pitch.size() && At(w) + Window <= At(ClickWindow); ++w)
      if (At(w) >= SongStart) Max = std::max(Max, Pitch[w]);
    return Max;
  }

  double PitchMaxBetween(double FromSeconds, double ToSeconds) const {
    const double Onset = static_cast<double>(At(ClickWindow));
    double Max = 0.0;
    for (size_t w = 0; w < Pitch.size(); ++w) {
      const double T = (static_cast<double>(At(w)) - Onset) / MixRate;
      if (T >= FromSeconds && T <= ToSeconds) Max = std::max(Max, Pitch[w]);
    }
    return Max;
  }
};

TListening Listen(const fs::path& Path) {
  TListening L;
  L.Mono = ReadMono(Path);
  while (L.SongStart < L.Mono.size() && L.Mono[L.SongStart] == 0.0) ++L.SongStart;
  for (size_t Start = 0; Start + Window <= L.Mono.size(); Start += Hop)
    L.Pitch.push_back(ClickPitchAmplitude(L.Mono, Start));
  if (L.Pitch.empty()) return L;
  L.ClickPeak = *std::max_element(L.Pitch.begin(), L.Pitch.end());
  while (L.Pitch[L.ClickWindow] < L.ClickPeak / 2.0) ++L.ClickWindow;
  return L;
}

class HeardGame : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!fs::exists(VX_XVFB_RUN) || !fs::exists(VX_XDOTOOL)) return;
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    // The settings file lies beside the executable, so the game runs as a copy in the scratch dir.
    fs::copy_file(VX_GAME_EXE, Scratch / "vormaxa");
    fs::permissions(Scratch / "vormaxa", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(VX_MUSIC_DAT, Scratch / "music.dat");
    // A window: full screen would need a desktop of the picture's size.
    std::ofstream(Scratch / "vormaxa.settings", std::ios::binary)
        << "{\r\n    { \"settings\":\r\n        \"fullscreen\"   \"0\"\r\n    }\r\n}\r\n";
    const std::string Command = std::string("timeout -k 5 90 ") + VX_XVFB_RUN +
                                " -a -s '-screen 0 800x600x24' " + VX_DRIVE_SCRIPT + " '" +
                                Scratch.string() + "' > '" + (Scratch / "drive.log").string() +
                                "' 2>&1";
    // A virtual display that never shows the window is the machine's hiccup, not the game's
    // sound: one more go before judging.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      DriveResult = std::system(Command.c_str());
      if (ReadText(Scratch / "exitcode") != "no-window\n") break;
    }
    Heard = Listen(Scratch / "sound.raw");
    Ran = true;
  }

  void SetUp() override {
    if (!Ran) GTEST_SKIP() << "needs xvfb-run and xdotool";
  }

  static bool Ran;
  static int DriveResult;
  static TListening Heard;
};

bool HeardGame::Ran = false;
int HeardGame::DriveResult = -1;
TListening HeardGame::Heard;

TEST_F(HeardGame, ProgramExitsCleanly) {
  EXPECT_EQ(DriveResult, 0) << ReadText(Scratch / "drive.log");
  EXPECT_EQ(ReadText(Scratch / "exitcode"), "0\n") << ReadText(Scratch / "vormaxa.log");
}

TEST_F(HeardGame, SongIsAudibleForSecondsBeforeTheClick) {
  ASSERT_FALSE(Heard.Pitch.empty()) << "no sound file: " << ReadText(Scratch / "vormaxa.log");
  const size_t ClickAt = Heard.At(Heard.ClickWindow);
  ASSERT_GT(ClickAt, Heard.SongStart + static_cast<size_t>(2.0 * MixRate))
      << "the click came " << (static_cast<double>(ClickAt) - Heard.SongStart) / MixRate
      << " s into the song";
  // The title song runs near 8000 RMS; silence or a lone click would stay far below.
  EXPECT_GT(Rms(Heard.Mono, Heard.SongStart, ClickAt), 2000.0);
}

TEST_F(HeardGame, ClickRingsAtItsPitchFarAboveTheSong) {
  ASSERT_FALSE(Heard.Pitch.empty());
  const double Song = Heard.SongPitchMax();
  ASSERT_GT(Song, 0.0) << "no song before the click";
  // Measured: the song peaks near 190 at this pitch, a fresh click near 3200.
  EXPECT_GT(Heard.ClickPeak, 5.0 * Song) << "song " << Song << ", click " << Heard.ClickPeak;
  EXPECT_GT(Heard.ClickPeak, 1500.0);
}

TEST_F(HeardGame, ClickDiesAwayWithinASecond) {
  ASSERT_FALSE(Heard.Pitch.empty());
  // Ten blocks of decay are gone well before the Esc that follows 2.5 s after the press.
  EXPECT_LT(Heard.PitchMaxBetween(1.3, 1.9), Heard.ClickPeak / 4.0)
      << "song " << Heard.SongPitchMax() << ", click " << Heard.ClickPeak;
}

}  // namespace
