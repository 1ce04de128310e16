#pragma once
// The web side of the hiscore server: the leaderboard page, the same list as JSON, and the
// replays behind verified entries. It runs its own threads and its own connection to the
// database, beside the datagram loop, and is stopped with it.
//
// Every name on the page is player-controlled bytes: it is decoded as the game's single-byte
// text, control bytes are shown as \xNN, and the result is escaped for HTML; the JSON is written
// by a JSON library. The page is one document with no scripts, fonts or images from anywhere,
// under a Content-Security-Policy that allows nothing else.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/hiscored/Store.h"
#include "server/hiscored/Verify.h"

namespace vx::hiscored {

// The game's name bytes as UTF-8 text for a page or JSON: Windows-1252 letters become their
// characters, control bytes and the five unassigned ones show as \xNN (never raw), and a
// backslash as \\, so two different names never look alike.
std::string NameText(const std::string& NameBytes);
// Text with &, <, >, " and ' replaced by character references.
std::string HtmlEscape(const std::string& Text);
// Seconds since 1970 as "2026-12-16 18:00:00" (UTC), and as "2026-12-16T18:00:00Z".
std::string UtcText(int64_t Seconds);
std::string UtcIso(int64_t Seconds);

struct TPageOptions {
  int32_t Count = 100;                 // entries on the page
  TListing Listing = TListing::Genuine;
  std::string StyleNonce;              // the nonce the page's one style block carries
};

// The leaderboard page for Rows (as BestPerName gives them).
std::string LeaderboardPage(const std::vector<TStoredHiscore>& Rows, const TPageOptions& Options);
// {"entries": [{"rank", "id", "name", "score", "check", "code_checks", "verified",
// "first_seen", "replay"}]}; "replay" only on verified entries.
std::string LeaderboardJson(const std::vector<TStoredHiscore>& Rows);

// Limits of the web side. The request's whole exchange (reading it and writing the answer)
// must end within RequestSeconds, and may read at most MaxHeadBytes plus the body the route
// allows; connections beyond Threads wait in a queue of QueuedConnections, and beyond that in
// the system's listen backlog.
struct TWebLimits {
  size_t MaxHeadBytes = 16 * 1024;
  size_t MaxHeaders = 64;
  size_t MaxUploadBytes = 4 * 1024 * 1024;
  int32_t RequestSeconds = 10;
  size_t Threads = 8;
  size_t QueuedConnections = 64;
  int32_t MaxListed = 1000;  // entries one page or answer may ask for
  // Replay uploads: files verified at once, files waiting (beyond: 503), and uploads per host
  // (a token bucket: per second, at once). Workers plus the queue stay below Threads, so pages
  // are served while uploads wait for their verdict.
  size_t VerifyWorkers = 2;
  size_t VerifyQueue = 4;
  double UploadsPerSecond = 0.1;
  double UploadBurst = 10.0;  // a whole table of ten entries goes up in one submission
};

class TWebServer {
public:
  // Opens its own connection to the database at DatabasePath and listens on Address:Port
  // (numeric; "::" for every address, Port 0 for any free port); empty with the reason in Error.
  // POST /replays is served when a Verifier is given: each upload is verified by it in a pool of
  // Limits.VerifyWorkers, and a match marks (or adds) the entry it comes to as verified, keeping
  // the file; anything else is answered with its status and stored nowhere.
  static std::unique_ptr<TWebServer> Start(const std::string& DatabasePath, const std::string& Address,
                                           uint16_t Port, const TWebLimits& Limits, std::string& Error,
                                           TReplayVerifier Verifier = {});
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  uint16_t Port() const;
  // Uploaded replays waiting for a verifier (0 without uploads).
  size_t UploadsWaiting() const;
  // Stops listening, lets the requests in hand end (each within its time), joins the threads.
  void Stop();

  struct TImpl;

private:
  explicit TWebServer(std::unique_ptr<TImpl> Impl);
  std::unique_ptr<TImpl> Impl;
};

// The answer to one upload: HTTP status and JSON body ({"status", "reason"} or, for a match,
// {"status": "verified", "id", "name", "score", "check", "replay"}).
struct TUploadAnswer {
  int Status = 500;
  std::string Json;
};
TUploadAnswer UploadAnswer(const TReplayCheck& Verdict, int64_t StoredId);

// "ADDRESS:PORT" or "[IPV6]:PORT" from the command line; false when it is not one.
bool SplitHostPort(const std::string& Text, std::string& Host, uint16_t& Port);

} // namespace vx::hiscored
