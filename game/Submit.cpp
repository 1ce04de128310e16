#include "game/Submit.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "game/Main.h"
#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "support/modDebug.h"

namespace vx {

namespace {

constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t DarkBlue = 0x00007F;
const std::string TransferError = "Transfer error! Please try again later";
// The font engine draws code 127 as a solid block: one block per entry sent.
const std::string ProgressBlock(1, '\x7f');
// The panel's rows: 32 pixels apart, from the top margin of its text.
constexpr int32_t TextX = 80;
constexpr int32_t RowHeight = 32;
constexpr int32_t ReplaysRowY = 272;  // below "Done....", where an entry's error would stand

// The whole file, or nothing when it cannot be read or is larger than the web side takes.
std::optional<std::string> ReadReplayFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return std::nullopt;
  std::string Bytes;
  char Chunk[65536];
  while (In.read(Chunk, sizeof Chunk) || In.gcount() > 0) {
    Bytes.append(Chunk, static_cast<size_t>(In.gcount()));
    if (Bytes.size() > ReplayUploadMaxBytes) return std::nullopt;
  }
  if (In.bad()) return std::nullopt;
  return Bytes;
}

// What the web side's answer to one upload means for the rest of them.
enum class TUploadVerdict { Verified, Refused, StopHere };

TUploadVerdict VerdictOf(int Status) {
  if (Status == 200) return TUploadVerdict::Verified;
  // No answer (no web side, or none in time), no verification there (404), or "not now"
  // (429, 503): the next replays would fare no better.
  if (Status == 0 || Status == 404 || Status == 429 || Status == 503) return TUploadVerdict::StopHere;
  // This file only: damaged (400), does not match (422), too large (413).
  return TUploadVerdict::Refused;
}

// The timers stay stopped for exactly the run, however it ends.
class TTimersStopped {
public:
  explicit TTimersStopped(const TSubmitHooks& Hooks) : Hooks(Hooks) { Set(false); }
  ~TTimersStopped() { Set(true); }
  TTimersStopped(const TTimersStopped&) = delete;
  TTimersStopped& operator=(const TTimersStopped&) = delete;

private:
  void Set(bool Enabled) {
    if (Hooks.SetTimersEnabled) Hooks.SetTimersEnabled(Enabled);
  }
  const TSubmitHooks& Hooks;
};

class TSubmitRun {
public:
  TSubmitRun(ISubmitCanvas& Canvas, IUdpClient& Udp, const TSubmitHooks& Hooks)
      : Canvas(Canvas), Udp(Udp), Hooks(Hooks) {}

  TSubmitOutcome Run(std::span<const THiscore> Entries) {
    DrawPanel();
    Say(80, 144, "Initiating transfer...", 500);
    if (!Exchange(HiscoreProbe)) {
      Say(80, 176, TransferError, 1000);
      return {TSubmitResult::ProbeFailed, 0};
    }
    Say(80, 176, "Connected... Sending data...", 1000);
    int32_t Acknowledged = 0;
    for (size_t i = 1; i <= Entries.size(); ++i) {
      Say(64 + 16 * static_cast<int32_t>(i), 208, ProgressBlock, 100);
      if (!Exchange(HiscoreRequest(Entries[i - 1]))) {
        Say(80, 272, TransferError, 1000);
        return {TSubmitResult::EntryFailed, Acknowledged};
      }
      ++Acknowledged;
    }
    Say(80, 240, "Done....", 1000);
    TSubmitOutcome Outcome{TSubmitResult::Done, Acknowledged};
    SendReplays(Entries, Outcome);
    return Outcome;
  }

private:
  void DrawPanel() {
    const int32_t W = Canvas.Width();
    const int32_t H = Canvas.Height();
    Canvas.FillRect(64, 128, W - 64, H - 128, DarkBlue);
    Canvas.Rectangle(64, 128, W - 64, H - 128, White);
    Canvas.SetFont("WST_Engl", 400, 2, 32);
  }

  // Text, then show, then the step's pause.
  void Say(int32_t X, int32_t Y, const std::string& Text, uint32_t PauseMs) {
    Canvas.TextOut(X, Y, Text, White);
    Canvas.Flip();
    if (Hooks.ProcessMessages) Hooks.ProcessMessages();
    Pause(PauseMs);
  }

  void Pause(uint32_t Ms) {
    if (Hooks.Wait)
      Hooks.Wait(Ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  }

  // Each entry's kept replay, one upload after the other. The line under "Done...." counts the
  // verified ones as they come; a server that cannot take them ends the uploads at once.
  void SendReplays(std::span<const THiscore> Entries, TSubmitOutcome& Outcome) {
    if (Hooks.Http == nullptr || !Hooks.ReplayOf) return;
    std::vector<std::string> Paths;
    for (const THiscore& Entry : Entries) {
      std::string Path = Hooks.ReplayOf(Entry);
      if (!Path.empty()) Paths.push_back(std::move(Path));
    }
    if (Paths.empty()) return;
    Outcome.ReplaysKept = static_cast<int32_t>(Paths.size());
    ShowReplaysSent(Outcome);
    for (const std::string& Path : Paths) {
      const auto Bytes = Hooks.ReadReplay ? Hooks.ReadReplay(Path) : ReadReplayFile(Path);
      if (!Bytes || Bytes->empty() || Bytes->size() > ReplayUploadMaxBytes) continue;
      const TUploadVerdict Verdict =
          VerdictOf(Hooks.Http->Post(ReplayUploadPath, "application/octet-stream", *Bytes));
      if (Verdict == TUploadVerdict::StopHere) break;
      if (Verdict == TUploadVerdict::Verified) {
        ++Outcome.ReplaysSent;
        ShowReplaysSent(Outcome);
      }
    }
    Pause(1000);
  }

  // The count's row is cleared to the panel's colour before each new count.
  void ShowReplaysSent(const TSubmitOutcome& Outcome) {
    Canvas.FillRect(TextX, ReplaysRowY, Canvas.Width() - TextX, ReplaysRowY + RowHeight + RowHeight / 4,
                    DarkBlue);
    Say(TextX, ReplaysRowY, ReplaysSentText(Outcome.ReplaysSent, Outcome.ReplaysKept), 0);
  }

  // One request and its reply; a failed send counts as no reply, and any non-empty reply,
  // whatever it says, as an acknowledgement.
  bool Exchange(const std::string& Request) {
    if (!Udp.Send(Request)) return false;
    return !Udp.Receive(Hooks.ReplyTimeoutMs).empty();
  }

  ISubmitCanvas& Canvas;
  IUdpClient& Udp;
  const TSubmitHooks& Hooks;
};

} // namespace

std::string HiscoreRequest(const THiscore& Entry) {
  std::string Text = HiscoreRequestWord;
  Text += " \"";
  Text += Entry.Name;
  Text += "\" \"";
  Text += std::to_string(Entry.Score);
  Text += "\" \"";
  Text += CheckCodeText(Entry.Check);
  Text += '"';
  return Text;
}

std::string ReplaysSentText(int32_t Sent, int32_t Kept) {
  return "Replays sent: " + std::to_string(Sent) + " of " + std::to_string(Kept);
}

TSubmitOutcome HiScore_Submit(ISubmitCanvas& Canvas, IUdpClient& Udp,
                              std::span<const THiscore> Entries, const TSubmitHooks& Hooks) {
  // Declared first so it is left last, after the timers run again, as the game always did.
  TCallScope Scope("HiScore_Submit");
  TTimersStopped Stopped(Hooks);
  return TSubmitRun(Canvas, Udp, Hooks).Run(Entries);
}

TSubmitOutcome HiScore_Submit(TfrmMain& Form, IUdpClient& Udp, TSubmitHooks Hooks) {
  std::vector<THiscore> Entries;
  for (int32_t n = 1; n <= THiscoreTable::EntryCount; ++n) Entries.push_back(Form.Hiscores->Entry(n));
  Hooks.SetTimersEnabled = [&Form, Also = std::move(Hooks.SetTimersEnabled)](bool Enabled) {
    Form.Timer.Enabled = Enabled;
    Form.BallTimer.Enabled = Enabled;
    if (Also) Also(Enabled);
  };
  if (Hooks.Http == nullptr) Hooks.Http = Form.Http;
  if (!Hooks.ReplayOf) Hooks.ReplayOf = Form.ReplayOfEntry;
  TBufferSubmitCanvas Canvas(*Form.FrameBuffer);
  return HiScore_Submit(Canvas, Udp, Entries, Hooks);
}

TSubmitOutcome HiScore_Submit(TfrmMain& Form, IUdpClient& Udp, std::function<void()> ProcessMessages) {
  TSubmitHooks Hooks;
  Hooks.ProcessMessages = std::move(ProcessMessages);
  return HiScore_Submit(Form, Udp, std::move(Hooks));
}

// ---- TBufferSubmitCanvas ----

uint32_t TBufferSubmitCanvas::Pixel(uint32_t Color) const {
  return RGBToPixelAt(Buffer.DisplayDepth, static_cast<uint8_t>(Color >> 16),
                      static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color));
}

int32_t TBufferSubmitCanvas::Width() const { return Buffer.Width; }
int32_t TBufferSubmitCanvas::Height() const { return Buffer.Height; }

void TBufferSubmitCanvas::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  Buffer.FillRect(X1, Y1, X2, Y2, Pixel(Color));
}

void TBufferSubmitCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  Buffer.Rectangle(X1, Y1, X2, Y2, Pixel(Color));
}

void TBufferSubmitCanvas::SetFont(const std::string& Name, int32_t Weight, int32_t CharSet,
                                  int32_t Height) {
  Buffer.SetFont(Name, Weight, CharSet, Height);
}

void TBufferSubmitCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t Color) {
  Buffer.TextOut(X, Y, Text, Pixel(Color));
}

void TBufferSubmitCanvas::Flip() { Buffer.Flip(false); }

} // namespace vx
