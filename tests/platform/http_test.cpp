// The replay upload's HTTP client against small listeners on loopback: what it sends, which
// answers it understands, and that a missing or silent web side only costs its time-outs.
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vx {
namespace {

struct TStatusCase {
  const char* Line;
  int Status;
};

void PrintTo(const TStatusCase& C, std::ostream* Out) { *Out << '"' << C.Line << '"'; }

class HttpStatusLine : public ::testing::TestWithParam<TStatusCase> {};

TEST_P(HttpStatusLine, IsReadOrRefused) { EXPECT_EQ(HttpStatusOf(GetParam().Line), GetParam().Status); }

INSTANTIATE_TEST_SUITE_P(Lines, HttpStatusLine,
                         ::testing::Values(TStatusCase{"HTTP/1.1 200 OK", 200}, TStatusCase{"HTTP/1.0 422", 422},
                                           TStatusCase{"HTTP/1.1 503 Service Unavailable", 503},
                                           TStatusCase{"HTTP/1.1 20 OK", 0}, TStatusCase{"HTTP/1.1 2000 OK", 0},
                                           TStatusCase{"HTTP/1.1 099 Low", 0}, TStatusCase{"HTTP/2 200", 0},
                                           TStatusCase{"SSH-2.0-OpenSSH_9.2", 0}, TStatusCase{"", 0}));

// A listening socket on 127.0.0.1 whose one connection is handled by Serve in its own thread.
class TListener {
public:
  using TServe = std::function<void(int Connection)>;

  explicit TListener(TServe Serve) : Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof A;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || listen(Fd, 4) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length) != 0)
      return;
    Port = ntohs(A.sin_port);
    Thread = std::thread([this, Serve = std::move(Serve)] {
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, 5000) <= 0) return;  // bounded: no test waits longer for its client
      const int Connection = accept(Fd, nullptr, nullptr);
      if (Connection < 0) return;
      Serve(Connection);
      close(Connection);
    });
  }
  ~TListener() {
    if (Thread.joinable()) Thread.join();
    close(Fd);
  }
  uint16_t Port = 0;

private:
  int Fd;
  std::thread Thread;
};

// Reads until the head and Content-Length bytes of body are in (or the peer stops).
std::string ReadRequest(int Connection) {
  std::string Got;
  char Buffer[4096];
  for (;;) {
    const size_t HeadEnd = Got.find("\r\n\r\n");
    if (HeadEnd != std::string::npos) {
      const size_t At = Got.find("Content-Length: ");
      const size_t Length = At == std::string::npos ? 0 : std::stoul(Got.substr(At + 16));
      if (Got.size() >= HeadEnd + 4 + Length) return Got;
    }
    pollfd P{Connection, POLLIN, 0};
    if (poll(&P, 1, 5000) <= 0) return Got;
    const ssize_t N = recv(Connection, Buffer, sizeof Buffer, 0);
    if (N <= 0) return Got;
    Got.append(Buffer, static_cast<size_t>(N));
  }
}

TEST(HttpClient, PostsTheBodyWithItsLengthAndReadsTheStatus) {
  std::string Request;
  const std::string Body = std::string("replay\0bytes\r\n\r\n", 16) + std::string(200000, 'r');
  TListener Server([&](int Connection) {
    Request = ReadRequest(Connection);
    const std::string Answer =
        "HTTP/1.1 422 Unprocessable Entity\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    send(Connection, Answer.data(), Answer.size(), MSG_NOSIGNAL);
  });
  ASSERT_NE(Server.Port, 0);
  THttpClient Client("127.0.0.1", Server.Port);
  EXPECT_EQ(Client.Post("/replays", "application/octet-stream", Body), 422);
  const size_t HeadEnd = Request.find("\r\n\r\n");
  ASSERT_NE(HeadEnd, std::string::npos);
  const std::string Head = Request.substr(0, HeadEnd + 2);
  EXPECT_EQ(Head.rfind("POST /replays HTTP/1.1\r\n", 0), 0u) << Head;
  EXPECT_NE(Head.find("\r\nHost: 127.0.0.1:" + std::to_string(Server.Port) + "\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n"), std::string::npos) << Head;
  EXPECT_NE(Head.find("\r\nConnection: close\r\n"), std::string::npos) << Head;
  EXPECT_EQ(Request.substr(HeadEnd + 4), Body);
}

// What the listener does with the request, and what the client makes of it.
struct TAnswerCase {
  const char* Name;
  std::string Answer;  // sent after the request; empty: nothing, the connection stays open
  int Status;
};

class HttpAnswer : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(HttpAnswer, IsTheStatusOrNoAnswer) {
  TListener Server([](int Connection) {
    ReadRequest(Connection);
    const std::string& Answer = GetParam().Answer;
    if (Answer.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the client's wait
    else
      send(Connection, Answer.data(), Answer.size(), MSG_NOSIGNAL);
  });
  ASSERT_NE(Server.Port, 0);
  THttpClient Client("127.0.0.1", Server.Port, 2000, 300);
  EXPECT_EQ(Client.Post("/replays", "application/octet-stream", "x"), GetParam().Status);
}

void PrintTo(const TAnswerCase& C, std::ostream* Out) { *Out << C.Name; }

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswer,
    ::testing::Values(TAnswerCase{"Verified", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
                      // The status line may come in pieces, and without its CR.
                      TAnswerCase{"BareLineEnd", "HTTP/1.0 429 Too Many Requests\n\n", 429},
                      TAnswerCase{"Silent", "", 0}, TAnswerCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", 0},
                      TAnswerCase{"ClosedWithoutALineEnd", "HTTP/1.1 200 OK", 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A host without a web side refuses the connection: no answer, and no wait for the time-out.
TEST(HttpClient, ARefusedConnectionIsNoAnswerAtOnce) {
  // A port bound but not listening refuses every connection.
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof A;
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length), 0);
  const uint16_t Port = ntohs(A.sin_port);
  // Time-outs far beyond the bound below: a refusal must not be waited out.
  THttpClient Client("127.0.0.1", Port, 60000, 60000);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client.Post("/replays", "application/octet-stream", "x"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
  close(Fd);
}

TEST(HttpClient, AHostThatDoesNotResolveIsNoAnswer) {
  THttpClient Client("no-such-host.invalid", 8040, 500, 500);
  EXPECT_EQ(Client.Post("/replays", "application/octet-stream", "x"), 0);
}

}  // namespace
}  // namespace vx
