// The leaderboard page in a real browser: headless Chromium loads it from a web side serving a
// fixture database, and its rendered DOM and a phone-sized screenshot must show the entries in
// order with their marks, a hostile name as plain text, and the game's dark field and greens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <chrono>
#include <regex>
#include <thread>

#include "ServerTestKit.h"
#include "server/hiscored/Web.h"

namespace vx::hiscored {
namespace {

using vx::testing::ScratchDir;

constexpr const char* Chromium = "/usr/bin/chromium";
constexpr int BrowserSeconds = 90;  // a cold start on a busy machine takes several seconds

// Runs a program to its end (killed after BrowserSeconds) with its standard output captured and
// its standard error in ErrorFile; (exit code or -1, standard output).
std::pair<int, std::string> RunCaptured(const std::vector<std::string>& Arguments,
                                        const std::filesystem::path& ErrorFile) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return {-1, ""};
  const pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    const int Err = open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Err >= 0) dup2(Err, STDERR_FILENO);
    std::vector<char*> Argv;
    for (const auto& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  close(Pipe[1]);
  std::string Out;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(BrowserSeconds);
  bool Open = true;
  while (Open && std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Pipe[0], POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buffer[8192];
    const ssize_t N = read(Pipe[0], Buffer, sizeof Buffer);
    if (N <= 0) Open = false;
    else Out.append(Buffer, static_cast<size_t>(N));
  }
  close(Pipe[0]);
  int Status = 0;
  for (;;) {
    const pid_t R = waitpid(Pid, &Status, WNOHANG);
    if (R == Pid) break;
    if (std::chrono::steady_clock::now() >= Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      return {-1, Out};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Out};
}

std::vector<std::string> ChromiumCommand(const std::filesystem::path& Profile) {
  return {Chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--user-data-dir=" + Profile.string()};
}

struct TImage {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(uint32_t X, uint32_t Y) const { return &Rgb[(size_t{Y} * Width + X) * 3]; }
};

std::optional<TImage> ReadPng(const std::filesystem::path& Path) {
  png_image Png{};
  Png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Png, Path.c_str())) return std::nullopt;
  Png.format = PNG_FORMAT_RGB;
  TImage Image;
  Image.Width = Png.width;
  Image.Height = Png.height;
  Image.Rgb.resize(PNG_IMAGE_SIZE(Png));
  if (!png_image_finish_read(&Png, nullptr, Image.Rgb.data(), 0, nullptr)) return std::nullopt;
  return Image;
}

const std::string HostileName = "<script>document.title='pwned'</script>";

class LeaderboardInChromium : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(access(Chromium, X_OK), 0) << "the browser test needs Debian's chromium (./build.sh installs it)";
    Dir = ScratchDir();
    std::string Error;
    auto Store = THiscoreStore::Open((Dir / "h.sqlite").string(), THiscoreStore::TMode::ReadWrite, Error);
    ASSERT_TRUE(Store) << Error;
    Store->Add({"FORGER", 999999, 1}, false, 1797440000);
    Store->AddVerified({"ACE", 300000, 2}, true, 1797440100, {1, 2, 3});
    Store->Add({"ACE", 100, 3}, true, 1797440200);
    Store->Add({HostileName, 250000, 4}, true, 1797440300);
    Store->Add({"BOB", 200000, 5}, true, 1797440400);
    Web = TWebServer::Start((Dir / "h.sqlite").string(), "127.0.0.1", 0, {}, Error);
    ASSERT_TRUE(Web) << Error;
  }
  std::string Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(Web->Port()) + Path;
  }

  std::filesystem::path Dir;
  std::unique_ptr<TWebServer> Web;
};

TEST_F(LeaderboardInChromium, TheRenderedTableShowsTheEntriesInOrderWithMarksAndNamesAsText) {
  auto Command = ChromiumCommand(Dir / "profile-dom");
  Command.push_back("--dump-dom");
  Command.push_back(Url("/?all=1"));
  const auto [Code, Dom] = RunCaptured(Command, Dir / "chromium-dom.log");
  ASSERT_EQ(Code, 0) << "see " << (Dir / "chromium-dom.log");
  ASSERT_NE(Dom.find("id=\"hiscores\""), std::string::npos) << Dom;

  // The rows as the browser built them: name, score and both marks, top to bottom.
  const std::regex Row(
      R"re(<tr data-id="\d+"><td class="rank">(\d+)</td><td class="name">(.*?)</td><td class="score">(-?\d+)</td>)re"
      R"re(<td class="seen">[^<]*</td><td class="code (yes|no)"[^>]*>.*?</td><td class="replay (yes|none)")re");
  struct TRow {
    std::string Rank, Name, Score, Code, Replay;
  };
  std::vector<TRow> Rows;
  for (std::sregex_iterator It(Dom.begin(), Dom.end(), Row), End; It != End; ++It)
    Rows.push_back({(*It)[1], (*It)[2], (*It)[3], (*It)[4], (*It)[5]});
  ASSERT_EQ(Rows.size(), 4u) << Dom;
  const std::string HostileAsText = "&lt;script&gt;document.title='pwned'&lt;/script&gt;";
  const std::vector<std::vector<std::string>> Expected{{"1", "FORGER", "999999", "no", "none"},
                                                       {"2", "ACE", "300000", "yes", "yes"},
                                                       {"3", HostileAsText, "250000", "yes", "none"},
                                                       {"4", "BOB", "200000", "yes", "none"}};
  for (size_t i = 0; i < Rows.size(); ++i) {
    EXPECT_EQ(Rows[i].Rank, Expected[i][0]);
    EXPECT_EQ(Rows[i].Name, Expected[i][1]);
    EXPECT_EQ(Rows[i].Score, Expected[i][2]);
    EXPECT_EQ(Rows[i].Code, Expected[i][3]) << Rows[i].Name;
    EXPECT_EQ(Rows[i].Replay, Expected[i][4]) << Rows[i].Name;
  }
  // The hostile name is text in its cell: no script element exists, the title is untouched.
  EXPECT_EQ(Dom.find("<script"), std::string::npos);
  EXPECT_NE(Dom.find("<title>Vormaxa hiscores</title>"), std::string::npos);
  EXPECT_EQ(Dom.find("pwned</title>"), std::string::npos);
  EXPECT_NE(Dom.find("href=\"/replays/"), std::string::npos);
}

TEST_F(LeaderboardInChromium, APhoneSizedScreenshotShowsTheGamesColours) {
  const auto Shot = Dir / "phone.png";
  auto Command = ChromiumCommand(Dir / "profile-shot");
  Command.push_back("--window-size=390,844");
  Command.push_back("--hide-scrollbars");
  Command.push_back("--screenshot=" + Shot.string());
  Command.push_back(Url("/?all=1"));
  const auto Result = RunCaptured(Command, Dir / "chromium-shot.log");
  ASSERT_EQ(Result.first, 0) << "see " << (Dir / "chromium-shot.log");
  const auto Image = ReadPng(Shot);
  ASSERT_TRUE(Image) << Shot;
  ASSERT_EQ(Image->Width, 390u);
  // The dark field in the corner, the table's dark blue, the names' green, the forged mark's red.
  const uint8_t* Corner = Image->At(2, 2);
  EXPECT_LT(Corner[0], 16);
  EXPECT_LT(Corner[1], 16);
  EXPECT_LT(Corner[2], 32);
  size_t Green = 0, TableBlue = 0, Red = 0;
  for (uint32_t Y = 0; Y < Image->Height; ++Y)
    for (uint32_t X = 0; X < Image->Width; ++X) {
      const uint8_t* P = Image->At(X, Y);
      if (P[0] < 60 && P[1] > 200 && P[2] < 90) ++Green;
      if (P[0] < 8 && P[1] < 8 && P[2] >= 0x38 && P[2] <= 0x48) ++TableBlue;
      if (P[0] > 200 && P[1] < 60 && P[2] < 60) ++Red;
    }
  EXPECT_GT(Green, 300u);        // the title, headings and names
  EXPECT_GT(TableBlue, 20000u);  // the table fills most of the width for five rows
  EXPECT_GT(Red, 10u);           // the ✗ beside the forged entry
  // Phone-width: the table fits, nothing runs off to the right.
  const uint8_t* RightEdge = Image->At(Image->Width - 1, Image->Height / 3);
  EXPECT_LT(RightEdge[0] + RightEdge[1] + RightEdge[2], 3 * 40);
}

} // namespace
} // namespace vx::hiscored
