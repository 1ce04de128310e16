#pragma once
// UDP for the hiscore submission and the hiscore server, over POSIX sockets.
//
// The game only needs "send one datagram of text, receive one with a time-out, empty meaning
// none" (IUdpClient). The server and the tests need a bound socket that sees who sent what
// (TUdpSocket). Nothing here throws on network trouble: a failure is an ordinary result.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One socket address (IPv4 or IPv6).
struct TUdpPeer {
  sockaddr_storage Address{};
  socklen_t Length = 0;

  bool Valid() const { return Length != 0; }
  // Numeric host, without the port ("127.0.0.1", "::1").
  std::string Host() const;
  uint16_t Port() const;
  // The address bytes without the port: equal for every port of one host.
  std::string HostKey() const;
  bool operator==(const TUdpPeer& Other) const;
};

// Resolves Host for UDP to Port. IPv4 addresses are preferred, as the game's original client
// spoke IPv4 only, so "localhost" means 127.0.0.1. Empty when the name does not resolve.
std::optional<TUdpPeer> ResolveUdpPeer(const std::string& Host, uint16_t Port);

// The client side the submission talks through.
class IUdpClient {
public:
  virtual ~IUdpClient() = default;
  // Sends one datagram; false when it could not be sent.
  virtual bool Send(std::string_view Text) = 0;
  // Waits up to TimeoutMs for one datagram and returns it; empty on time-out or any error.
  virtual std::string Receive(uint32_t TimeoutMs) = 0;
};

// Largest datagram any of our sockets reads.
constexpr size_t MaxUdpDatagram = 65536;

// A real client socket to one host and port. The socket is connected to the resolved address,
// so a datagram from anybody else is never taken as the server's answer. The name is resolved
// at the first Send (and again after a failure), so a host that does not resolve only makes
// that exchange fail.
class TUdpClient : public IUdpClient {
public:
  TUdpClient(std::string Host, uint16_t Port);
  ~TUdpClient() override;
  TUdpClient(const TUdpClient&) = delete;
  TUdpClient& operator=(const TUdpClient&) = delete;

  bool Send(std::string_view Text) override;
  std::string Receive(uint32_t TimeoutMs) override;

  bool Connected() const { return Fd >= 0; }

private:
  bool Connect();
  void Close();

  std::string Host;
  uint16_t Port;
  int Fd = -1;
};

struct TUdpDatagram {
  std::string Data;   // at most the bytes asked for
  TUdpPeer From;
  bool Truncated = false;  // the datagram was longer than Data
  // Our own address the datagram was sent to, and the interface it came in on, when the system
  // told (a socket bound to every address); a reply goes out from that address (see Reply).
  TUdpPeer ArrivedAt;
  uint32_t ArrivedOnInterface = 0;
};

// A bound socket that receives from anyone and answers to a given peer (the server, test peers).
class TUdpSocket {
public:
  // Binds to a numeric Address ("127.0.0.1", "::1", "0.0.0.0", "::") and Port (0: any free port).
  // "::" serves IPv6 and IPv4 alike (IPv4 peers show as ::ffff:a.b.c.d). Empty on failure, with
  // the reason in Error when given.
  static std::optional<TUdpSocket> Bind(const std::string& Address, uint16_t Port,
                                        std::string* Error = nullptr);

  TUdpSocket(TUdpSocket&& Other) noexcept;
  TUdpSocket& operator=(TUdpSocket&& Other) noexcept;
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;
  ~TUdpSocket();

  uint16_t LocalPort() const;
  int Handle() const { return Fd; }

  // Never blocks: a full send buffer drops the datagram and answers false.
  bool SendTo(std::string_view Data, const TUdpPeer& To);
  // Answers Request's sender from the address Request arrived at, so a peer whose socket is
  // connected to that address takes the answer, even when this socket listens on every address
  // and the system would pick another one for the way back. Never blocks, like SendTo.
  bool Reply(std::string_view Data, const TUdpDatagram& Request);
  // Waits up to TimeoutMs; empty on time-out, error or interruption by a signal.
  std::optional<TUdpDatagram> ReceiveFrom(uint32_t TimeoutMs, size_t MaxBytes = MaxUdpDatagram);

private:
  explicit TUdpSocket(int Handle) : Fd(Handle) {}
  int Fd = -1;
};

// An in-memory client for tests: records what was sent and answers from a script.
class TScriptedUdpClient : public IUdpClient {
public:
  // Called for every Receive with the datagrams sent so far; returns the reply ("" = none).
  using TResponder = std::function<std::string(const std::vector<std::string>& Sent)>;

  explicit TScriptedUdpClient(TResponder Responder) : Responder(std::move(Responder)) {}

  bool Send(std::string_view Text) override;
  std::string Receive(uint32_t TimeoutMs) override;

  std::vector<std::string> Sent;
  std::vector<uint32_t> Timeouts;  // the time-out of every Receive, in order
  bool FailSends = false;

private:
  TResponder Responder;
};

} // namespace vx
