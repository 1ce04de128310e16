#pragma once
// Sending the hiscore table to the hiscore server: one blocking run on the game thread with the
// game's timers stopped, a progress panel over the current picture, and one UDP text datagram per
// step ("OMGPING", then one "OMGHISCORE" per entry), each waiting for any non-empty reply.
// After a complete submission the replays kept for the entries go to the same host's web side,
// one POST each, so the server can mark those entries as verified.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "game/Hiscore.h"
#include "platform/Http.h"
#include "platform/Udp.h"

namespace vx {

class TBufferVx;
class TfrmMain;

inline constexpr uint16_t HiscoreServerPort = 40000;
inline constexpr const char* HiscoreProbe = "OMGPING";
inline constexpr const char* HiscoreRequestWord = "OMGHISCORE";
inline constexpr uint32_t HiscoreReplyTimeoutMs = 10000;
// The web side's port for replay uploads unless the settings say otherwise (0 there: none).
inline constexpr uint16_t HiscoreWebPort = 8040;
inline constexpr const char* ReplayUploadPath = "/replays";
// The web side takes no larger file; a larger replay is not sent.
inline constexpr size_t ReplayUploadMaxBytes = 4 * 1024 * 1024;

// "OMGHISCORE" and the entry's name, score and 8-digit check code, each in double quotes. The
// name goes out as it stands, even when a hand-edited file put quotes into it.
std::string HiscoreRequest(const THiscore& Entry);

// What the submission draws on. Colours are 0xRRGGBB.
class ISubmitCanvas {
public:
  virtual ~ISubmitCanvas() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) = 0;
  virtual void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) = 0;
  virtual void SetFont(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height) = 0;
  virtual void TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t Color) = 0;
  // Presents the picture without waiting for the vertical retrace.
  virtual void Flip() = 0;
};

// The game's frame buffer as the submission's canvas; colours go through the buffer's pixel format.
class TBufferSubmitCanvas : public ISubmitCanvas {
public:
  explicit TBufferSubmitCanvas(TBufferVx& Buffer) : Buffer(Buffer) {}
  int32_t Width() const override;
  int32_t Height() const override;
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void SetFont(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height) override;
  void TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t Color) override;
  void Flip() override;

private:
  uint32_t Pixel(uint32_t Color) const;
  TBufferVx& Buffer;
};

// Everything around the run that belongs to the window.
struct TSubmitHooks {
  // Stops (false) and restarts (true) the frame timer and the orb spawner. Always called with
  // true at the end, whatever happened.
  std::function<void(bool Enabled)> SetTimersEnabled;
  // Lets the window handle its pending events once; part of every "show".
  std::function<void()> ProcessMessages;
  // The plain waits between steps; empty: sleep the calling thread.
  std::function<void(uint32_t Ms)> Wait;
  uint32_t ReplyTimeoutMs = HiscoreReplyTimeoutMs;

  // The replay upload after a complete submission; none without both. ReplayOf gives the path
  // of the replay kept for an entry, empty when there is none; ReadReplay reads such a file
  // (empty: from disk), nothing when it cannot.
  IHttpClient* Http = nullptr;
  std::function<std::string(const THiscore&)> ReplayOf;
  std::function<std::optional<std::string>(const std::string& Path)> ReadReplay;
};

enum class TSubmitResult { Done, ProbeFailed, EntryFailed };

struct TSubmitOutcome {
  TSubmitResult Result = TSubmitResult::ProbeFailed;
  int32_t EntriesAcknowledged = 0;
  // Entries with a replay kept (N), and those of them the web side verified (K); both 0 when
  // no upload was made.
  int32_t ReplaysKept = 0;
  int32_t ReplaysSent = 0;
};

// The panel's line about the upload: "Replays sent: K of N".
std::string ReplaysSentText(int32_t Sent, int32_t Kept);

// The whole run over the entries in table order (the game passes its ten).
TSubmitOutcome HiScore_Submit(ISubmitCanvas& Canvas, IUdpClient& Udp,
                              std::span<const THiscore> Entries, const TSubmitHooks& Hooks);

// The game's call: draws on Form's FrameBuffer, sends Form's hiscore table, and stops and
// restarts Form's Timer and BallTimer (then calls Hooks.SetTimersEnabled too, when given). The
// caller gives ProcessMessages, the app loop's "handle pending events"; Wait and the time-out
// keep the game's values unless given, and the replays go through Form's Http and ReplayOfEntry
// unless Hooks names others.
TSubmitOutcome HiScore_Submit(TfrmMain& Form, IUdpClient& Udp, TSubmitHooks Hooks);
TSubmitOutcome HiScore_Submit(TfrmMain& Form, IUdpClient& Udp, std::function<void()> ProcessMessages);

} // namespace vx
