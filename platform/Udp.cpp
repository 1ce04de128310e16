/*
 * Provides datagram networking in three forms that share the TUdpPeer address type. ResolveUdpPeer
 * turns a name into one socket address, preferring IPv4. TUdpClient resolves and connects on its
 * first Send, and Receive then polls for a reply with a time-out. TUdpSocket binds a numeric
 * address and asks the system for each datagram's arrival address and interface; ReceiveFrom
 * stores these so Reply can answer from that same address. TScriptedUdpClient opens no socket: it
 * records sends and time-outs and answers from a callback.
 */
#include "platform/Udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>

namespace vx {

namespace {

// If the flags cannot be read, the socket stays blocking, but close-on-exec is still set so child
// processes do not inherit it.
void SetNonBlockingCloseOnExec(int Fd) {
  int Flags = fcntl(Fd, F_GETFL, 0);
  if (Flags >= 0) fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  fcntl(Fd, F_SETFD, FD_CLOEXEC);
}

// Waits until Fd is readable or TimeoutMs has passed; signals do not shorten the wait.
bool WaitReadable(int Fd, uint32_t TimeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
    // A passed deadline is clamped to 0, so poll still checks once without waiting; with TimeoutMs
    // 0, an already queued datagram is still found.
    const int LeftMs = Left.count() < 0 ? 0 : static_cast<int>(Left.count());
    pollfd P{Fd, POLLIN, 0};
    const int R = poll(&P, 1, LeftMs);
    if (R > 0) return true;
    if (R == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Returns a pointer into Peer's own storage, valid only while Peer lives; for any family but IPv4
// and IPv6 it gives null and Size 0.
const void* AddressBytes(const TUdpPeer& Peer, size_t& Size) {
  if (Peer.Address.ss_family == AF_INET) {
    Size = sizeof(in_addr);
    return &reinterpret_cast<const sockaddr_in*>(&Peer.Address)->sin_addr;
  }
  if (Peer.Address.ss_family == AF_INET6) {
    Size = sizeof(in6_addr);
    return &reinterpret_cast<const sockaddr_in6*>(&Peer.Address)->sin6_addr;
  }
  Size = 0;
  return nullptr;
}

// Asks the system to tell, with each datagram, which of our addresses it was sent to; a socket
// bound to the IPv6 wildcard takes IPv4 as well.
bool AskForArrivalAddress(int Fd, int Family, std::string& Error) {
  const int On = 1, Off = 0;
  bool Ok = true;
  if (Family == AF_INET) {
    Ok = setsockopt(Fd, IPPROTO_IP, IP_PKTINFO, &On, sizeof On) == 0;
  } else if (Family == AF_INET6) {
    // With V6ONLY off, IPv4 datagrams reach an IPv6 socket as mapped addresses; RECVPKTINFO asks
    // for each datagram's destination address.
    Ok = setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &Off, sizeof Off) == 0 &&
         setsockopt(Fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &On, sizeof On) == 0;
  }
  // The && stops at the first failing call, so errno is that call's.
  if (!Ok) Error = std::string("setsockopt: ") + std::strerror(errno);
  return Ok;
}

// Room for either family's arrival address in a control message.
constexpr size_t PacketInfoRoom =
    CMSG_SPACE(sizeof(in_pktinfo)) > CMSG_SPACE(sizeof(in6_pktinfo)) ? CMSG_SPACE(sizeof(in_pktinfo))
                                                                     : CMSG_SPACE(sizeof(in6_pktinfo));

// Keeps the address a datagram came to, and the interface it came in on.
template <typename TAddress>
void KeepArrival(TUdpDatagram& D, const TAddress& At, uint32_t Interface) {
  // Length is set to the family's own struct size, so the stored address reads back as that
  // family.
  std::memcpy(&D.ArrivedAt.Address, &At, sizeof At);
  D.ArrivedAt.Length = sizeof At;
  D.ArrivedOnInterface = Interface;
}

void ReadArrivalAddress(msghdr& Message, TUdpDatagram& D) {
  // Every control message is checked and each match overwrites the last; a message shorter than
  // the struct it claims is skipped.
  for (cmsghdr* C = CMSG_FIRSTHDR(&Message); C; C = CMSG_NXTHDR(&Message, C)) {
    if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_PKTINFO &&
        C->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
      in_pktinfo Info;
      // Copied out because CMSG_DATA need not be aligned for the struct.
      std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
      sockaddr_in At{};
      At.sin_family = AF_INET;
      At.sin_addr = Info.ipi_addr;
      KeepArrival(D, At, static_cast<uint32_t>(Info.ipi_ifindex));
    } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_PKTINFO &&
               C->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
      in6_pktinfo Info;
      std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
      sockaddr_in6 At{};
      At.sin6_family = AF_INET6;
      At.sin6_addr = Info.ipi6_addr;
      KeepArrival(D, At, Info.ipi6_ifindex);
    }
  }
}

TUdpPeer FromAddrInfo(const addrinfo& Info) {
  TUdpPeer Peer;
  // The caller must make sure ai_addrlen fits the storage; ResolveUdpPeer skips any entry that
  // does not.
  std::memcpy(&Peer.Address, Info.ai_addr, Info.ai_addrlen);
  Peer.Length = static_cast<socklen_t>(Info.ai_addrlen);
  return Peer;
}

} // namespace

std::string TUdpPeer::Host() const {
  char Text[INET6_ADDRSTRLEN] = {};
  size_t Size = 0;
  const void* Bytes = AddressBytes(*this, Size);
  // Empty for an unknown family or when the address cannot be turned into text.
  if (!Bytes || !inet_ntop(Address.ss_family, Bytes, Text, sizeof Text)) return {};
  return Text;
}

uint16_t TUdpPeer::Port() const {
  if (Address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&Address)->sin_port);
  if (Address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&Address)->sin6_port);
  return 0;
}

std::string TUdpPeer::HostKey() const {
  size_t Size = 0;
  const void* Bytes = AddressBytes(*this, Size);
  // The family byte comes first, so equal bytes of different families never give equal keys; an
  // IPv4 address gives 5 bytes. The port is left out, so all ports on one host share a key.
  std::string Key(1, static_cast<char>(Address.ss_family));
  if (Bytes) Key.append(static_cast<const char*>(Bytes), Size);
  return Key;
}

bool TUdpPeer::operator==(const TUdpPeer& Other) const {
  // Compares the family, the address bytes and the port rather than the raw storage, so unused
  // bytes in it do not matter.
  return Valid() == Other.Valid() && HostKey() == Other.HostKey() && Port() == Other.Port();
}

std::optional<TUdpPeer> ResolveUdpPeer(const std::string& Host, uint16_t Port) {
  if (Host.empty()) return std::nullopt;
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_DGRAM;
  addrinfo* List = nullptr;
  const std::string Service = std::to_string(Port);
  if (getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List) != 0 || !List) return std::nullopt;
  std::optional<TUdpPeer> Found;
  // The first IPv4 entry wins and ends the search; otherwise the first IPv6 entry is kept. For [v6
  // A, v6 B, v4 C] the result is C, and for [v6 A, v6 B] it is A.
  for (const addrinfo* I = List; I; I = I->ai_next) {
    if (I->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (I->ai_family == AF_INET) {
      Found = FromAddrInfo(*I);
      break;
    }
    if (I->ai_family == AF_INET6 && !Found) Found = FromAddrInfo(*I);
  }
  freeaddrinfo(List);
  return Found;
}

// ---- TUdpClient ----

TUdpClient::TUdpClient(std::string Host, uint16_t Port) : Host(std::move(Host)), Port(Port) {}

TUdpClient::~TUdpClient() { Close(); }

void TUdpClient::Close() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

bool TUdpClient::Connect() {
  // Once connected, the socket is reused and the host is not resolved again until Close.
  if (Fd >= 0) return true;
  const auto Peer = ResolveUdpPeer(Host, Port);
  if (!Peer) return false;
  const int S = socket(Peer->Address.ss_family, SOCK_DGRAM, 0);
  if (S < 0) return false;
  SetNonBlockingCloseOnExec(S);
  // Connecting a datagram socket fixes its peer, so send needs no address and recv takes only that
  // peer's datagrams.
  if (connect(S, reinterpret_cast<const sockaddr*>(&Peer->Address), Peer->Length) != 0) {
    close(S);
    return false;
  }
  Fd = S;
  return true;
}

bool TUdpClient::Send(std::string_view Text) {
  if (!Connect()) return false;
  const ssize_t N = send(Fd, Text.data(), Text.size(), MSG_NOSIGNAL);
  // The socket is non-blocking, so a full send buffer fails the send instead of waiting; a short
  // send is a failure too.
  return N == static_cast<ssize_t>(Text.size());
}

std::string TUdpClient::Receive(uint32_t TimeoutMs) {
  if (Fd < 0) return {};
  if (!WaitReadable(Fd, TimeoutMs)) return {};
  // A datagram longer than MaxUdpDatagram is cut to that size, and the rest of it is lost.
  std::string Buffer(MaxUdpDatagram, '\0');
  const ssize_t N = recv(Fd, Buffer.data(), Buffer.size(), 0);
  // An error here is mostly the host refusing the port (ICMP); the game takes it as no reply.
  if (N <= 0) return {};
  Buffer.resize(static_cast<size_t>(N));
  return Buffer;
}

// ---- TUdpSocket ----

std::optional<TUdpSocket> TUdpSocket::Bind(const std::string& Address, uint16_t Port,
                                           std::string* Error) {
  auto Fail = [&](const std::string& Why) -> std::optional<TUdpSocket> {
    if (Error) *Error = Why;
    return std::nullopt;
  };
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_DGRAM;
  // AI_NUMERICHOST keeps a name from being looked up, and only the first result is used.
  Hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* List = nullptr;
  const std::string Service = std::to_string(Port);
  if (getaddrinfo(Address.c_str(), Service.c_str(), &Hints, &List) != 0 || !List)
    return Fail("not a numeric address: " + Address);
  const int S = socket(List->ai_family, SOCK_DGRAM, 0);
  if (S < 0) {
    freeaddrinfo(List);
    return Fail(std::string("socket: ") + std::strerror(errno));
  }
  SetNonBlockingCloseOnExec(S);
  std::string OptionError;
  // The arrival-address options are set before bind, so the first datagram already carries its
  // destination.
  if (!AskForArrivalAddress(S, List->ai_family, OptionError)) {
    freeaddrinfo(List);
    close(S);
    return Fail(OptionError);
  }
  const int Rc = bind(S, List->ai_addr, List->ai_addrlen);
  // errno is saved because freeaddrinfo and close may change it before the message is built.
  const int BindErrno = errno;
  freeaddrinfo(List);
  if (Rc != 0) {
    close(S);
    return Fail(std::string("bind ") + Address + ":" + Service + ": " + std::strerror(BindErrno));
  }
  return TUdpSocket(S);
}

// The moved-from object holds -1, so its destructor closes nothing and each descriptor has one
// owner.
TUdpSocket::TUdpSocket(TUdpSocket&& Other) noexcept : Fd(Other.Fd) { Other.Fd = -1; }

TUdpSocket& TUdpSocket::operator=(TUdpSocket&& Other) noexcept {
  if (this != &Other) {
    if (Fd >= 0) close(Fd);
    Fd = Other.Fd;
    Other.Fd = -1;
  }
  return *this;
}

TUdpSocket::~TUdpSocket() {
  if (Fd >= 0) close(Fd);
}

uint16_t TUdpSocket::LocalPort() const {
  TUdpPeer Self;
  // Length must start as the buffer's size; for a socket bound to port 0 this reads back the port
  // the system chose.
  Self.Length = sizeof Self.Address;
  if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Self.Address), &Self.Length) != 0) return 0;
  return Self.Port();
}

bool TUdpSocket::SendTo(std::string_view Data, const TUdpPeer& To) {
  if (!To.Valid()) return false;
  const ssize_t N = sendto(Fd, Data.data(), Data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&To.Address), To.Length);
  return N == static_cast<ssize_t>(Data.size());
}

std::optional<TUdpDatagram> TUdpSocket::ReceiveFrom(uint32_t TimeoutMs, size_t MaxBytes) {
  if (!WaitReadable(Fd, TimeoutMs)) return std::nullopt;
  TUdpDatagram D;
  D.Data.resize(MaxBytes);
  iovec Buffer{D.Data.data(), D.Data.size()};
  alignas(cmsghdr) char Control[PacketInfoRoom];
  msghdr Message{};
  Message.msg_name = &D.From.Address;
  // msg_namelen goes in as the room available and comes back as the sender address's real length.
  Message.msg_namelen = sizeof D.From.Address;
  Message.msg_iov = &Buffer;
  Message.msg_iovlen = 1;
  Message.msg_control = Control;
  Message.msg_controllen = sizeof Control;
  // MSG_TRUNC makes recvmsg report the datagram's real length, so a cut-off one is known.
  const ssize_t N = recvmsg(Fd, &Message, MSG_TRUNC);
  if (N < 0) return std::nullopt;
  D.From.Length = Message.msg_namelen;
  ReadArrivalAddress(Message, D);
  // With MaxBytes 512 and a 700-byte datagram, N is 700, so Truncated is set and Data keeps 512
  // bytes.
  D.Truncated = static_cast<size_t>(N) > MaxBytes;
  D.Data.resize(D.Truncated ? MaxBytes : static_cast<size_t>(N));
  return D;
}

bool TUdpSocket::Reply(std::string_view Data, const TUdpDatagram& Request) {
  if (!Request.From.Valid()) return false;
  // Without an arrival address, a plain sendto lets the system choose the source address.
  if (!Request.ArrivedAt.Valid()) return SendTo(Data, Request.From);
  alignas(cmsghdr) char Control[PacketInfoRoom] = {};
  msghdr Message{};
  iovec Buffer{const_cast<char*>(Data.data()), Data.size()};
  Message.msg_name = const_cast<sockaddr_storage*>(&Request.From.Address);
  Message.msg_namelen = Request.From.Length;
  Message.msg_iov = &Buffer;
  Message.msg_iovlen = 1;
  Message.msg_control = Control;
  cmsghdr* C = reinterpret_cast<cmsghdr*>(Control);
  if (Request.ArrivedAt.Address.ss_family == AF_INET) {
    in_pktinfo Info{};
    // ipi_spec_dst sets the reply's source address; ipi_ifindex stays 0, so the route chooses the
    // interface.
    Info.ipi_spec_dst = reinterpret_cast<const sockaddr_in*>(&Request.ArrivedAt.Address)->sin_addr;
    Message.msg_controllen = CMSG_SPACE(sizeof Info);
    C->cmsg_level = IPPROTO_IP;
    C->cmsg_type = IP_PKTINFO;
    C->cmsg_len = CMSG_LEN(sizeof Info);
    std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
  } else {
    in6_pktinfo Info{};
    Info.ipi6_addr = reinterpret_cast<const sockaddr_in6*>(&Request.ArrivedAt.Address)->sin6_addr;
    Info.ipi6_ifindex = Request.ArrivedOnInterface;  // link-local addresses need their interface
    Message.msg_controllen = CMSG_SPACE(sizeof Info);
    C->cmsg_level = IPPROTO_IPV6;
    C->cmsg_type = IPV6_PKTINFO;
    C->cmsg_len = CMSG_LEN(sizeof Info);
    std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
  }
  const ssize_t N = sendmsg(Fd, &Message, MSG_DONTWAIT | MSG_NOSIGNAL);
  return N == static_cast<ssize_t>(Data.size());
}

// ---- TScriptedUdpClient ----

bool TScriptedUdpClient::Send(std::string_view Text) {
  // FailSends imitates a failed send; nothing is recorded.
  if (FailSends) return false;
  Sent.emplace_back(Text);
  return true;
}

std::string TScriptedUdpClient::Receive(uint32_t TimeoutMs) {
  // Each time-out asked for is recorded. The responder sees every text sent so far, and without
  // one the reply is empty, as with no answer.
  Timeouts.push_back(TimeoutMs);
  return Responder ? Responder(Sent) : std::string();
}

} // namespace vx
