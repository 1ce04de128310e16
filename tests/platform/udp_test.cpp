// The POSIX UDP layer on loopback: the connected client, the bound socket, the scripted client.
#include "platform/Udp.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vx {
namespace {

// Port 0 lets the system pick a free port, which the tests read back with LocalPort; a failed bind
// records its error text.
TUdpSocket BindLoopback() {
  std::string Error;
  auto S = TUdpSocket::Bind("127.0.0.1", 0, &Error);
  if (!S) ADD_FAILURE() << Error;
  return std::move(*S);
}

// A peer for a literal loopback address, for addressing a socket bound by BindLoopback.
TUdpPeer Loopback(uint16_t Port) { return *ResolveUdpPeer("127.0.0.1", Port); }

// A label longer than 63 bytes is refused before any query leaves the machine.
std::string UnresolvableHost() { return std::string(64, 'a') + ".invalid"; }

TEST(UdpPeer, ResolvesLocalhostToIpv4First) {
  // With both address families available for localhost, the IPv4 one is the one taken.
  const auto Peer = ResolveUdpPeer("localhost", 40000);
  ASSERT_TRUE(Peer);
  EXPECT_EQ(Peer->Host(), "127.0.0.1");
  EXPECT_EQ(Peer->Port(), 40000);
}

TEST(UdpPeer, Ipv6LiteralResolves) {
  const auto Peer = ResolveUdpPeer("::1", 123);
  ASSERT_TRUE(Peer);
  EXPECT_EQ(Peer->Host(), "::1");
  EXPECT_EQ(Peer->Port(), 123);
}

TEST(UdpPeer, UnresolvableNamesGiveNothing) {
  // Both an empty name and the overlong label yield an empty result rather than a peer.
  EXPECT_FALSE(ResolveUdpPeer("", 40000));
  EXPECT_FALSE(ResolveUdpPeer(UnresolvableHost(), 40000));
}

TEST(UdpPeer, HostKeyIgnoresThePort) {
  // HostKey depends on the address alone, while == also compares ports: equal keys but unequal
  // peers for ports 1 and 2.
  EXPECT_EQ(Loopback(1).HostKey(), Loopback(2).HostKey());
  EXPECT_NE(Loopback(1).HostKey(), ResolveUdpPeer("127.0.0.2", 1)->HostKey());
  EXPECT_FALSE(Loopback(1) == Loopback(2));
  EXPECT_TRUE(Loopback(1) == Loopback(1));
}

TEST(UdpSocket, BindRefusesNamesAndBusyPorts) {
  std::string Error;
  // Bind takes numeric addresses only, so a name is refused and leaves an error message.
  EXPECT_FALSE(TUdpSocket::Bind("localhost", 0, &Error));
  EXPECT_FALSE(Error.empty());
  auto First = BindLoopback();
  // A second bind to a port already in use fails, and its error text names the bind call.
  EXPECT_FALSE(TUdpSocket::Bind("127.0.0.1", First.LocalPort(), &Error));
  EXPECT_NE(Error.find("bind"), std::string::npos);
}

TEST(UdpClient, SendsAndReceivesThroughTheServerSocket) {
  auto Server = BindLoopback();
  TUdpClient Client("127.0.0.1", Server.LocalPort());
  ASSERT_TRUE(Client.Send("OMGPING"));
  // From is the client's own address, so SendTo on it reaches the connected client.
  auto Got = Server.ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->Data, "OMGPING");
  EXPECT_FALSE(Got->Truncated);
  ASSERT_TRUE(Server.SendTo("pong", Got->From));
  EXPECT_EQ(Client.Receive(2000), "pong");
}

TEST(UdpClient, IgnoresDatagramsFromAnyOtherSender) {
  auto Server = BindLoopback();
  auto Stranger = BindLoopback();
  TUdpClient Client("127.0.0.1", Server.LocalPort());
  ASSERT_TRUE(Client.Send("OMGPING"));
  auto Got = Server.ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  // The stranger sends from a different port to the client's address; the client drops it, so
  // Receive times out empty.
  ASSERT_TRUE(Stranger.SendTo("forged", Got->From));
  EXPECT_EQ(Client.Receive(200), "");
}

TEST(UdpClient, TimesOutWithNothingAfterAboutTheTimeout) {
  auto Server = BindLoopback();
  TUdpClient Client("127.0.0.1", Server.LocalPort());
  ASSERT_TRUE(Client.Send("x"));
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client.Receive(150), "");
  // 140 rather than 150 leaves 10 ms of slack for timer granularity while still proving Receive
  // waited.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(140));
}

TEST(UdpClient, RefusedPortCountsAsNoReply) {
  uint16_t Closed;
  {
    auto Gone = BindLoopback();
    Closed = Gone.LocalPort();
  }
  TUdpClient Client("127.0.0.1", Closed);
  // Send's result is not asserted; only the outcome of Receive matters here.
  Client.Send("OMGPING");
  EXPECT_EQ(Client.Receive(500), "");
}

TEST(UdpClient, UnresolvableHostFailsToSendAndReceivesNothing) {
  TUdpClient Client(UnresolvableHost(), 40000);
  // With no resolved peer the client never connects, so Send fails and Receive returns empty at
  // once.
  EXPECT_FALSE(Client.Send("OMGPING"));
  EXPECT_FALSE(Client.Connected());
  EXPECT_EQ(Client.Receive(10), "");
}

TEST(UdpClient, EmptyDatagramReadsAsNoReply) {
  auto Server = BindLoopback();
  TUdpClient Client("127.0.0.1", Server.LocalPort());
  ASSERT_TRUE(Client.Send("OMGPING"));
  auto Got = Server.ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  ASSERT_TRUE(Server.SendTo("", Got->From));
  // An empty datagram reads the same as a time-out: Receive returns "" in both cases.
  EXPECT_EQ(Client.Receive(500), "");
}

TEST(UdpSocket, ReportsTruncatedDatagrams) {
  auto Server = BindLoopback();
  auto Sender = BindLoopback();
  ASSERT_TRUE(Sender.SendTo(std::string(100, 'a'), Loopback(Server.LocalPort())));
  // The second argument caps the bytes kept: 100 are sent, 10 returned, and Truncated marks the
  // loss.
  auto Got = Server.ReceiveFrom(2000, 10);
  ASSERT_TRUE(Got);
  EXPECT_TRUE(Got->Truncated);
  EXPECT_EQ(Got->Data, std::string(10, 'a'));
  // From reports the sender's own port, not the receiver's.
  EXPECT_EQ(Got->From.Port(), Sender.LocalPort());
}

TEST(UdpSocket, ReceiveTimesOutEmpty) {
  auto Server = BindLoopback();
  // Nothing was sent, so after 20 ms ReceiveFrom gives an empty result.
  EXPECT_FALSE(Server.ReceiveFrom(20));
}

TEST(UdpSocket, SendToInvalidPeerFails) {
  auto S = BindLoopback();
  // A default-constructed peer is not a valid destination.
  EXPECT_FALSE(S.SendTo("x", TUdpPeer{}));
}

TEST(UdpSocket, Ipv6LoopbackWorks) {
  // Skipped rather than failed where ::1 cannot be bound.
  auto Server = TUdpSocket::Bind("::1", 0);
  if (!Server) GTEST_SKIP() << "no IPv6 loopback here";
  TUdpClient Client("::1", Server->LocalPort());
  ASSERT_TRUE(Client.Send("hi"));
  auto Got = Server->ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->From.Host(), "::1");
}

// A socket listening on every address answers a client connected to a second loopback address;
// replying with SendTo would leave from 127.0.0.1, which the connected client does not take.
struct TWildcardCase {
  // Address the server binds: a wildcard or a single loopback address.
  const char* Bind;
  // Address the client connects to and so the only source it accepts replies from.
  const char* ClientHost;
  const char* ArrivedAt;  // as the server sees its own address
};

// One case per bind and client address pair, run through the same test body.
class ReplyFromArrivalAddress : public ::testing::TestWithParam<TWildcardCase> {};

TEST_P(ReplyFromArrivalAddress, ReachesAClientConnectedToThatAddress) {
  auto Server = TUdpSocket::Bind(GetParam().Bind, 0);
  // Only the IPv6 wildcard may be missing; any other failed bind is a failure.
  if (!Server && std::string(GetParam().Bind) == "::") GTEST_SKIP() << "no IPv6 here";
  ASSERT_TRUE(Server);
  TUdpClient Client(GetParam().ClientHost, Server->LocalPort());
  ASSERT_TRUE(Client.Send("ping"));
  auto Got = Server->ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  // ArrivedAt is the local address the datagram reached, which a wildcard socket cannot tell from
  // its own bound address.
  ASSERT_TRUE(Got->ArrivedAt.Valid());
  EXPECT_EQ(Got->ArrivedAt.Host(), GetParam().ArrivedAt);
  // Reply takes the whole received datagram so it can answer from ArrivedAt; an IPv4 client
  // reaching "::" appears as ::ffff:127.0.0.2.
  ASSERT_TRUE(Server->Reply("pong", *Got));
  EXPECT_EQ(Client.Receive(2000), "pong");
}

INSTANTIATE_TEST_SUITE_P(
    Wildcards, ReplyFromArrivalAddress,
    ::testing::Values(TWildcardCase{"0.0.0.0", "127.0.0.2", "127.0.0.2"},
                      TWildcardCase{"0.0.0.0", "127.0.0.1", "127.0.0.1"},
                      TWildcardCase{"::", "127.0.0.2", "::ffff:127.0.0.2"},
                      TWildcardCase{"::", "::1", "::1"},
                      TWildcardCase{"127.0.0.2", "127.0.0.2", "127.0.0.2"}));

TEST(UdpSocket, PlainSendToFromTheWildcardMissesTheSecondAddress) {
  // The fault Reply mends, kept visible: the system picks 127.0.0.1 for the way back.
  auto Server = TUdpSocket::Bind("0.0.0.0", 0);
  ASSERT_TRUE(Server);
  TUdpClient Client("127.0.0.2", Server->LocalPort());
  ASSERT_TRUE(Client.Send("ping"));
  auto Got = Server->ReceiveFrom(2000);
  ASSERT_TRUE(Got);
  ASSERT_TRUE(Server->SendTo("pong", Got->From));
  // The reply leaves from an address the client does not accept, so nothing arrives within 200 ms.
  EXPECT_EQ(Client.Receive(200), "");
}

TEST(ScriptedUdpClient, RecordsRequestsAndAnswersFromTheScript) {
  // The script sees every request sent so far and answers the latest with "ack " before it.
  TScriptedUdpClient Fake([](const std::vector<std::string>& Sent) { return "ack " + Sent.back(); });
  EXPECT_TRUE(Fake.Send("one"));
  // Receive answers from the script and records its time-out, 77 here.
  EXPECT_EQ(Fake.Receive(77), "ack one");
  Fake.FailSends = true;
  EXPECT_FALSE(Fake.Send("two"));
  // A failed send is not recorded: Sent still holds only "one".
  EXPECT_EQ(Fake.Sent, std::vector<std::string>{"one"});
  EXPECT_EQ(Fake.Timeouts, std::vector<uint32_t>{77});
}

} // namespace
} // namespace vx
