/*
 * Sends one POST over a fresh TCP connection and returns the status code from the answer's first
 * line, or 0 on any failure. Post resolves the host with the datagram resolver and opens a
 * non-blocking socket held by TSocket, so every early return closes it. It then runs Connect,
 * SendAll for the head and then the body, and ReadStatusLine, whose text HttpStatusOf parses.
 * Every wait goes through WaitFor with a deadline.
 */
#include "platform/Http.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/Udp.h"

namespace vx {

namespace {

using TClock = std::chrono::steady_clock;

// A connected stream socket that closes itself.
class TSocket {
public:
  // Owns Fd from here on; a negative Fd from a failed socket() is kept but never closed.
  explicit TSocket(int Fd) : Fd(Fd) {}
  ~TSocket() {
    if (Fd >= 0) close(Fd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd;
};

// Waits for Events on Fd until Deadline; signals do not shorten the wait.
bool WaitFor(int Fd, short Events, TClock::time_point Deadline) {
  for (;;) {
    // The time left is worked out afresh on each pass, so a wait cut short by a signal resumes
    // with only what remains; under 1 ms left counts as expired.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    if (Left.count() <= 0) return false;
    pollfd P{Fd, Events, 0};
    const int R = poll(&P, 1, static_cast<int>(Left.count()));
    if (R > 0) return true;
    // A zero from poll is a time-out: the loop comes round again and the recomputed time left ends
    // it.
    if (R < 0 && errno != EINTR) return false;
  }
}

bool Connect(int Fd, const TUdpPeer& To, uint32_t TimeoutMs) {
  if (connect(Fd, reinterpret_cast<const sockaddr*>(&To.Address), To.Length) == 0) return true;
  // A non-blocking connect normally answers EINPROGRESS, and EINTR also leaves the attempt
  // running, so both go on to wait for it.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!WaitFor(Fd, POLLOUT, TClock::now() + std::chrono::milliseconds(TimeoutMs))) return false;
  int Error = 0;
  socklen_t Length = sizeof Error;
  // Writability only means the attempt ended; SO_ERROR tells whether it ended connected.
  return getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Length) == 0 && Error == 0;
}

bool SendAll(int Fd, std::string_view Data, TClock::time_point Deadline) {
  while (!Data.empty()) {
    const ssize_t N = send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL);
    if (N > 0) {
      Data.remove_prefix(static_cast<size_t>(N));
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    // A full send buffer waits for room against the one deadline for all of Data; a send of 0
    // bytes, another error or a passed deadline fails it.
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(Fd, POLLOUT, Deadline)) continue;
    return false;
  }
  return true;
}

// The answer's first line, without its line end; empty when none came in time.
std::string ReadStatusLine(int Fd, TClock::time_point Deadline) {
  constexpr size_t LongestLine = 1024;
  std::string Line;
  char Chunk[256];
  while (Line.find('\n') == std::string::npos && Line.size() < LongestLine) {
    if (!WaitFor(Fd, POLLIN, Deadline)) return {};
    const ssize_t N = recv(Fd, Chunk, sizeof Chunk, 0);
    if (N < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // 0 is the peer closing; what came so far is still searched for a line end.
    if (N <= 0) break;
    Line.append(Chunk, static_cast<size_t>(N));
  }
  const size_t End = Line.find('\n');
  if (End == std::string::npos) return {};
  Line.resize(End);
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return Line;
}

} // namespace

int HttpStatusOf(std::string_view StatusLine) {
  // "HTTP/1.x NNN" and then, optionally, a space and the reason.
  if (StatusLine.size() < 12 || StatusLine.substr(0, 7) != "HTTP/1." || StatusLine[8] != ' ') return 0;
  if (StatusLine.size() > 12 && StatusLine[12] != ' ') return 0;
  int Status = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (StatusLine[i] < '0' || StatusLine[i] > '9') return 0;
    Status = Status * 10 + (StatusLine[i] - '0');
  }
  // Three digits below 100, such as "099", give 0.
  return Status >= 100 ? Status : 0;
}

THttpClient::THttpClient(std::string Host, uint16_t Port, uint32_t ConnectTimeoutMs, uint32_t AnswerTimeoutMs)
    : Host(std::move(Host)), Port(Port), ConnectTimeoutMs(ConnectTimeoutMs), AnswerTimeoutMs(AnswerTimeoutMs) {}

int THttpClient::Post(const std::string& Path, const std::string& ContentType, std::string_view Body) {
  // The datagram side's resolver gives the same socket address a stream socket connects to.
  const auto To = ResolveUdpPeer(Host, Port);
  if (!To) return 0;
  TSocket Socket(socket(To->Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (Socket.Fd < 0 || !Connect(Socket.Fd, *To, ConnectTimeoutMs)) return 0;

  const bool V6 = To->Address.ss_family == AF_INET6;
  std::string Head = "POST " + Path + " HTTP/1.1\r\n";
  // An IPv6 peer is named by its bracketed address text, such as [::1]:8080; an IPv4 peer by Host
  // as given.
  Head += "Host: " + (V6 ? "[" + To->Host() + "]" : Host) + ":" + std::to_string(Port) + "\r\n";
  Head += "Content-Type: " + ContentType + "\r\n";
  Head += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  Head += "Connection: close\r\n\r\n";
  // Sending has as long as the answer: a few MB go out well within it on any real line.
  const auto SendDeadline = TClock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
  if (!SendAll(Socket.Fd, Head, SendDeadline) || !SendAll(Socket.Fd, Body, SendDeadline)) return 0;
  // The answer gets its own full time-out, counted from when the body is out.
  return HttpStatusOf(ReadStatusLine(Socket.Fd, TClock::now() + std::chrono::milliseconds(AnswerTimeoutMs)));
}

} // namespace vx
