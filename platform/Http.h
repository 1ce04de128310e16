#pragma once
// One HTTP request to the hiscore server's web side, over POSIX sockets: the game sends its
// replays there after a hiscore submission. Only what that needs: a POST of one body, and the
// status code of the answer. Nothing here throws on network trouble: no answer is status 0.
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// How long the game waits for the web side: to connect (a server without one costs this at
// most), and for the answer once the body is out (the server verifies a replay before it
// answers, within its own ten seconds per request).
inline constexpr uint32_t HttpConnectTimeoutMs = 2000;
inline constexpr uint32_t HttpAnswerTimeoutMs = 15000;

// The client side the replay upload talks through.
class IHttpClient {
public:
  virtual ~IHttpClient() = default;
  // POSTs Body to Path ("/replays") and returns the answer's status code; 0 when there was no
  // answer (no connection, time-out, anything but an HTTP status line).
  virtual int Post(const std::string& Path, const std::string& ContentType, std::string_view Body) = 0;
};

// A real client to one host and port; each Post is its own connection ("Connection: close").
// The name is resolved at every Post, IPv4 first, as for the hiscore datagrams.
class THttpClient : public IHttpClient {
public:
  THttpClient(std::string Host, uint16_t Port, uint32_t ConnectTimeoutMs = HttpConnectTimeoutMs,
              uint32_t AnswerTimeoutMs = HttpAnswerTimeoutMs);
  int Post(const std::string& Path, const std::string& ContentType, std::string_view Body) override;

private:
  std::string Host;
  uint16_t Port;
  uint32_t ConnectTimeoutMs;
  uint32_t AnswerTimeoutMs;
};

// The status code in an answer's first line ("HTTP/1.1 200 OK" -> 200); 0 when it is not one.
int HttpStatusOf(std::string_view StatusLine);

} // namespace vx
