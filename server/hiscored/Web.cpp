// The web side's server: cpp-httplib with every request bounded in bytes and time, a bounded
// queue of connections, and one store connection shared by its threads under a lock.
#include "server/hiscored/Web.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include <httplib.h>

#include "server/hiscored/Protocol.h"
#include "server/hiscored/RateLimit.h"
#include <nlohmann/json.hpp>

namespace vx::hiscored {

namespace {

using TClock = std::chrono::steady_clock;

// A connection's socket as cpp-httplib's stream, with one deadline for the whole exchange and a
// cap on the bytes read, so a client that trickles its request in cannot hold a thread.
class TDeadlineStream : public httplib::Stream {
public:
  // The request must be read within Span, and the answer written within Span of its start
  // (a replay's verification lies between the two).
  TDeadlineStream(int Fd, TClock::duration Span, size_t MaxRead, const std::atomic<bool>& Stopping)
      : Fd(Fd), Span(Span), Deadline(TClock::now() + Span), MaxRead(MaxRead), Stopping(Stopping) {}

  // Both readiness checks share the exchange's single deadline, so any wait cpp-httplib makes ends
  // once the time is up or a stop begins.
  bool is_readable() const override { return Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  // Fails with -1 once MaxRead bytes have come in over the whole connection, so a request larger
  // than the head plus the allowed upload is cut off instead of read on. Each recv asks for no
  // more than what is left of the cap: with a cap of 100 and 90 already read, at most 10 bytes. A
  // 0 from recv, when the peer has closed, is passed through unchanged.
  ssize_t read(char* Ptr, size_t Size) override {
    if (Read >= MaxRead || !Wait(POLLIN)) return -1;
    for (;;) {
      const ssize_t N = recv(Fd, Ptr, std::min(Size, MaxRead - Read), 0);
      // A signal interrupted the call before any data arrived, so it is simply repeated.
      if (N < 0 && errno == EINTR) continue;
      if (N > 0) Read += static_cast<size_t>(N);
      return N;
    }
  }
  ssize_t write(const char* Ptr, size_t Size) override {
    // The first write moves the deadline to a full Span from now. Reading and a slow replay
    // verification therefore cannot use up the time the answer needs.
    if (!Writing) {
      Writing = true;
      Deadline = TClock::now() + Span;
    }
    if (!Wait(POLLOUT)) return -1;
    for (;;) {
      // MSG_NOSIGNAL makes a send to a peer that has gone away return an error instead of raising
      // SIGPIPE in the whole process.
      const ssize_t N = send(Fd, Ptr, Size, MSG_NOSIGNAL);
      if (N < 0 && errno == EINTR) continue;
      return N;
    }
  }
  void get_remote_ip_and_port(std::string& Ip, int& Port) const override {
    Address(getpeername, Ip, Port);
  }
  void get_local_ip_and_port(std::string& Ip, int& Port) const override {
    Address(getsockname, Ip, Port);
  }
  int socket() const override { return Fd; }

private:
  // Waits for Events until the deadline, in short steps so that a stop is noticed.
  bool Wait(short Events) const {
    for (;;) {
      if (Stopping.load()) return false;
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
      if (Left.count() <= 0) return false;
      pollfd P{Fd, Events, 0};
      // Each poll waits at most 100 ms, so Stopping is looked at least that often. With 3 s left
      // that is about 30 rounds; a zero result just loops to check the clock and the flag again.
      const int R = poll(&P, 1, static_cast<int>(std::min<int64_t>(Left.count(), 100)));
      // Hang-up and error count as ready, so the following recv or send reports the condition at
      // once instead of waiting out the deadline.
      if (R > 0) return (P.revents & (Events | POLLHUP | POLLERR)) != 0;
      if (R < 0 && errno != EINTR) return false;
    }
  }
  template <class TGetName>
  void Address(TGetName GetName, std::string& Ip, int& Port) const {
    sockaddr_storage A{};
    socklen_t Length = sizeof A;
    Ip.clear();
    Port = 0;
    if (GetName(Fd, reinterpret_cast<sockaddr*>(&A), &Length) != 0) return;
    char Text[INET6_ADDRSTRLEN] = {};
    if (A.ss_family == AF_INET) {
      const auto* V4 = reinterpret_cast<const sockaddr_in*>(&A);
      inet_ntop(AF_INET, &V4->sin_addr, Text, sizeof Text);
      Port = ntohs(V4->sin_port);
    } else if (A.ss_family == AF_INET6) {
      const auto* V6 = reinterpret_cast<const sockaddr_in6*>(&A);
      inet_ntop(AF_INET6, &V6->sin6_addr, Text, sizeof Text);
      Port = ntohs(V6->sin6_port);
    }
    Ip = Text;
  }

  int Fd;
  TClock::duration Span;
  // Set for reading at construction, and moved exactly once, by the first write.
  TClock::time_point Deadline;
  bool Writing = false;
  size_t MaxRead;
  // Bytes received so far on this connection, checked against MaxRead.
  size_t Read = 0;
  // The owner's flag, referenced and not copied, so it must outlive the stream.
  const std::atomic<bool>& Stopping;
};

// A fixed set of threads with a bounded queue: when it is full the accepting thread waits, and
// further connections wait in the system's listen backlog instead of in memory.
class TBoundedQueue : public httplib::TaskQueue {
public:
  // At least one worker and one queue slot, so limits of zero still serve requests.
  TBoundedQueue(size_t Threads, size_t MaxWaiting) : MaxWaiting(std::max<size_t>(1, MaxWaiting)) {
    for (size_t i = 0; i < std::max<size_t>(1, Threads); ++i) Workers.emplace_back([this] { Work(); });
  }
  // Blocks the caller, the accepting thread, until a worker takes a job and frees a slot.
  void enqueue(std::function<void()> Job) override {
    std::unique_lock<std::mutex> Lock(Mutex);
    HasRoom.wait(Lock, [this] { return Jobs.size() < MaxWaiting; });
    Jobs.push_back(std::move(Job));
    HasJob.notify_one();
  }
  // Workers finish every job already queued before leaving, because a worker returns only when
  // Closing is set and the queue is empty; then each one is joined.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Closing = true;
    }
    HasJob.notify_all();
    for (auto& T : Workers) T.join();
  }

private:
  void Work() {
    for (;;) {
      std::function<void()> Job;
      {
        std::unique_lock<std::mutex> Lock(Mutex);
        HasJob.wait(Lock, [this] { return Closing || !Jobs.empty(); });
        // Reached with an empty queue only when Closing is set, since the wait above needs one of
        // the two.
        if (Jobs.empty()) return;
        Job = std::move(Jobs.front());
        Jobs.pop_front();
      }
      // A slot has just been freed, so one enqueue waiting for room may go on.
      HasRoom.notify_one();
      // The job runs outside the lock, so the other workers and enqueue are not held up by a long
      // request.
      Job();
    }
  }

  size_t MaxWaiting;
  std::mutex Mutex;
  std::condition_variable HasJob, HasRoom;
  std::deque<std::function<void()>> Jobs;
  std::vector<std::thread> Workers;
  bool Closing = false;
};

// cpp-httplib's server with our own handling of each connection: one request, one deadline.
class TBoundedHttpServer : public httplib::Server {
public:
  TBoundedHttpServer(const TWebLimits& Limits, const std::atomic<bool>& Stopping)
      : Limits(Limits), Stopping(Stopping) {}

private:
  // Each connection gets exactly one request and is then closed. While stopping, a connection is
  // closed unanswered. The result is always true.
  bool process_and_close_socket(int Sock) override {
    if (!Stopping.load()) {
      // The read cap is the head limit plus the upload limit, e.g. 16 KiB + 4 MiB with the
      // defaults.
      TDeadlineStream Stream(Sock, std::chrono::seconds(Limits.RequestSeconds),
                             Limits.MaxHeadBytes + Limits.MaxUploadBytes, Stopping);
      bool Closed = false;
      process_request(Stream, true, Closed, nullptr);
    }
    ::shutdown(Sock, SHUT_RDWR);
    ::close(Sock);
    return true;
  }

  const TWebLimits& Limits;  // the owner's, which outlives this
  const std::atomic<bool>& Stopping;
};

// 22 characters, each drawn by random_device from the 62 letters and digits; a new one is made for
// every page.
std::string RandomNonce() {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device Source;
  std::string Nonce;
  for (int i = 0; i < 22; ++i) Nonce += Alphabet[Source() % 62];
  return Nonce;
}

// What every answer says about itself beyond its content.
constexpr const char* StrictPolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A whole number from 1 to High in query parameter Name (Default when absent); false when the
// parameter is there but is not one.
bool CountParameter(const httplib::Request& Request, const char* Name, int32_t Default, int32_t High,
                    int32_t& Out) {
  // Out holds Default even when false is returned.
  Out = Default;
  if (!Request.has_param(Name)) return true;
  const std::string Text = Request.get_param_value(Name);
  // At most 7 digits keeps Value under 10,000,000, so the loop cannot overflow int32. An empty
  // "n=" fails.
  if (Text.empty() || Text.size() > 7) return false;
  int32_t Value = 0;
  for (const char C : Text) {
    // Signs, spaces and decimal points are refused. Example: "250" with High 1000 gives 250; "0"
    // and "1001" give false.
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  if (Value < 1 || Value > High) return false;
  Out = Value;
  return true;
}

bool Flag(const httplib::Request& Request, const char* Name) {
  // Only the exact value "1" counts; "true" or "yes" do not.
  return Request.has_param(Name) && Request.get_param_value(Name) == "1";
}

TListing ListingOf(const httplib::Request& Request) {
  // When both flags are given, verified wins.
  if (Flag(Request, "verified")) return TListing::Verified;
  if (Flag(Request, "all")) return TListing::All;
  return TListing::Genuine;
}

void PlainError(httplib::Response& Response, int Status, const std::string& Text) {
  Response.status = Status;
  Response.set_content(Text + "\n", "text/plain; charset=utf-8");
}

// A monotonic clock, unaffected by changes to the wall clock, for the upload rate limiter.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count());
}

nlohmann::json StatusJson(const char* Status, const std::string& Reason) {
  return {{"status", Status}, {"reason", Reason}};
}

} // namespace

TUploadAnswer UploadAnswer(const TReplayCheck& Verdict, int64_t StoredId) {
  switch (Verdict.Status) {
    case TReplayCheck::Match:
      // The replay matched, but its game made no hiscore entry.
      if (Verdict.Entry.Name.empty())
        return {422, StatusJson("no entry", "the game in this replay made no hiscore entry").dump()};
      // The route passes 0 when nothing was stored, so a match that reaches here without a
      // positive id failed to store.
      if (StoredId <= 0) return {500, StatusJson("not stored", "the entry could not be stored").dump()};
      return {200, nlohmann::json{{"status", "verified"},
                                  {"id", StoredId},
                                  {"name", NameText(Verdict.Entry.Name)},
                                  {"score", Verdict.Entry.Score},
                                  {"check", CheckCodeText(Verdict.Entry.Check)},
                                  {"replay", "/replays/" + std::to_string(StoredId)}}
                       .dump()};
    case TReplayCheck::Damaged:
      // With the replace handler, bytes in Reason that are not valid UTF-8 become U+FFFD instead
      // of making dump throw.
      return {400, StatusJson("damaged", Verdict.Reason).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    case TReplayCheck::Mismatch:
    case TReplayCheck::Unsupported:
    case TReplayCheck::Unverifiable:
      break;
  }
  // Mismatch, Unsupported and Unverifiable all become 422, named by their status word.
  return {422, StatusJson(ReplayCheckWord(Verdict.Status), Verdict.Reason)
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

namespace {

void JsonAnswer(httplib::Response& Response, int Status, const std::string& Json) {
  Response.status = Status;
  Response.set_content(Json, "application/json");
}

} // namespace

// Limits and Stopping are declared before Http because Http keeps references to them. Start
// assigns Limits after construction, and Http sees the new values through its reference.
struct TWebServer::TImpl {
  TWebLimits Limits;
  std::unique_ptr<THiscoreStore> Store;
  std::mutex StoreLock;  // the store serves one thread at a time
  std::unique_ptr<TVerifierPool> Verifiers;
  // Guards only the rate limiter, so rate checks never wait on a store query.
  std::mutex UploadLock;
  std::unique_ptr<TRateLimiter> Uploads;  // per host
  std::atomic<bool> Stopping{false};
  TBoundedHttpServer Http{Limits, Stopping};
  int BoundPort = 0;
  std::thread Thread;

  void Routes();
};

// Configures limits, hooks and the four routes. Start calls it once, before binding.
void TWebServer::TImpl::Routes() {
  Http.set_payload_max_length(Limits.MaxUploadBytes);
  Http.set_read_timeout(Limits.RequestSeconds, 0);
  Http.set_write_timeout(Limits.RequestSeconds, 0);
  // Together with process_and_close_socket, this keeps each connection to one request.
  Http.set_keep_alive_max_count(1);
  // The queue is made from Limits when listening starts, so Limits must be set by then.
  Http.new_task_queue = [this] { return new TBoundedQueue(Limits.Threads, Limits.QueuedConnections); };
  Http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"X-Frame-Options", "DENY"},
                            {"Cross-Origin-Resource-Policy", "same-origin"},
                            {"Cache-Control", "no-cache"}});
  // Runs before any route: too many header fields is answered with 431 and no handler runs.
  Http.set_pre_routing_handler([this](const httplib::Request& Request, httplib::Response& Response) {
    if (Request.headers.size() > Limits.MaxHeaders) {
      PlainError(Response, 431, "Too many header fields");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Adds the strict policy to every answer that set none of its own. The page route sets its own
  // policy, carrying its style nonce.
  Http.set_post_routing_handler([](const httplib::Request&, httplib::Response& Response) {
    if (!Response.has_header("Content-Security-Policy"))
      Response.set_header("Content-Security-Policy", StrictPolicy);
  });
  // Fills in only answers that have no body yet, such as unmatched paths, so bodies set by
  // handlers are kept.
  Http.set_error_handler([](const httplib::Request&, httplib::Response& Response) {
    if (Response.body.empty()) PlainError(Response, Response.status, "Error " + std::to_string(Response.status));
  });
  // Without SO_REUSEPORT, which would let a second server share the port unnoticed; "::"
  // serves IPv4 as well.
  Http.set_socket_options([](int Sock) {
    const int On = 1, Off = 0;
    setsockopt(Sock, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    setsockopt(Sock, IPPROTO_IPV6, IPV6_V6ONLY, &Off, sizeof Off);
  });
  // The exception's text is never sent: the client sees only a generic 500.
  Http.set_exception_handler([](const httplib::Request&, httplib::Response& Response, std::exception_ptr) {
    PlainError(Response, 500, "Internal error");
  });

  Http.Get("/", [this](const httplib::Request& Request, httplib::Response& Response) {
    TPageOptions Options;
    // The page lists 100 entries when n is absent.
    if (!CountParameter(Request, "n", 100, Limits.MaxListed, Options.Count))
      return PlainError(Response, 400, "n must be a whole number from 1 to " + std::to_string(Limits.MaxListed));
    Options.Listing = ListingOf(Request);
    // The same fresh nonce goes into the page's style block and the style-src of the header below,
    // so only that block's style applies.
    Options.StyleNonce = RandomNonce();
    std::vector<TStoredHiscore> Rows;
    {
      // The store lock is held only for the query; the page is built after it is released.
      std::lock_guard<std::mutex> Lock(StoreLock);
      Rows = Store->BestPerName(Options.Count, Options.Listing);
    }
    Response.set_header("Content-Security-Policy",
                        std::string("default-src 'none'; style-src 'nonce-") + Options.StyleNonce +
                            "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    Response.set_content(LeaderboardPage(Rows, Options), "text/html; charset=utf-8");
  });

  Http.Get("/api/top", [this](const httplib::Request& Request, httplib::Response& Response) {
    int32_t Count = 0;
    // The JSON list gives 10 entries when n is absent.
    if (!CountParameter(Request, "n", 10, Limits.MaxListed, Count)) {
      Response.status = 400;
      return Response.set_content(
          nlohmann::json{{"error", "n must be a whole number from 1 to " + std::to_string(Limits.MaxListed)}}.dump(),
          "application/json");
    }
    std::vector<TStoredHiscore> Rows;
    {
      std::lock_guard<std::mutex> Lock(StoreLock);
      Rows = Store->BestPerName(Count, ListingOf(Request));
    }
    Response.set_content(LeaderboardJson(Rows), "application/json");
  });

  Http.Post("/replays", [this](const httplib::Request& Request, httplib::Response& Response) {
    // Without a verifier, uploads are answered with 404, and Uploads, which does not exist then,
    // is never touched.
    if (!Verifiers) return JsonAnswer(Response, 404, StatusJson("off", "this server does not verify replays").dump());
    {
      std::lock_guard<std::mutex> Lock(UploadLock);
      // The rate check comes before the empty-body check, so even an empty upload spends one of
      // the host's tokens.
      if (!Uploads->Allow(Request.remote_addr, SteadyMs())) {
        Response.set_header("Retry-After", "60");
        return JsonAnswer(Response, 429, StatusJson("too many", "too many uploads from this address; try again later").dump());
      }
    }
    if (Request.body.empty()) return JsonAnswer(Response, 400, StatusJson("damaged", "no file").dump());
    std::vector<uint8_t> Bytes(Request.body.begin(), Request.body.end());
    // An empty result means the verify queue is full, answered with 503 and Retry-After 30.
    auto Verdict = Verifiers->Submit(Bytes);
    if (!Verdict) {
      Response.set_header("Retry-After", "30");
      return JsonAnswer(Response, 503, StatusJson("overloaded", "too many replays waiting; try again later").dump());
    }
    // Blocks this HTTP thread until a verifier gives its verdict; the stream's write deadline
    // starts only afterwards.
    TReplayCheck Check = Verdict->get();
    int64_t Id = 0;
    if (Check.Status == TReplayCheck::Match && !Check.Entry.Name.empty()) {
      THiscore Entry = Check.Entry;
      // Genuine is computed from the full name before it is shortened, so the check code is
      // compared with the name as the replay produced it.
      const bool Genuine = CheckCode(Entry.Name, Entry.Score) == Entry.Check;
      if (Entry.Name.size() > MaxNameBytes) Entry.Name.resize(MaxNameBytes);
      std::lock_guard<std::mutex> Lock(StoreLock);
      // Wall-clock seconds become the stored time of receipt.
      Id = Store->AddVerified(Entry, Genuine, static_cast<int64_t>(std::time(nullptr)), Bytes);
    }
    // Id is still 0 when nothing was stored, which UploadAnswer turns into 422 or 500.
    const TUploadAnswer Answer = UploadAnswer(Check, Id);
    JsonAnswer(Response, Answer.Status, Answer.Json);
  });

  // At most 18 digits always fits in int64, so stoll cannot throw out_of_range.
  Http.Get(R"(/replays/(\d{1,18}))", [this](const httplib::Request& Request, httplib::Response& Response) {
    const int64_t Id = std::stoll(Request.matches[1].str());
    std::optional<std::vector<uint8_t>> Bytes;
    {
      std::lock_guard<std::mutex> Lock(StoreLock);
      Bytes = Store->Replay(Id);
    }
    // Unknown ids and entries without a stored replay both get 404.
    if (!Bytes) return PlainError(Response, 404, "No verified entry with that number");
    Response.set_header("Content-Disposition",
                        "attachment; filename=\"vormaxa-" + std::to_string(Id) + ".replay\"");
    Response.set_content(std::string(Bytes->begin(), Bytes->end()), "application/octet-stream");
  });
}

TWebServer::TWebServer(std::unique_ptr<TImpl> Impl) : Impl(std::move(Impl)) {}

// Destroying the server stops it, so its threads never outlive it.
TWebServer::~TWebServer() { Stop(); }

std::unique_ptr<TWebServer> TWebServer::Start(const std::string& DatabasePath, const std::string& Address,
                                              uint16_t Port, const TWebLimits& Limits, std::string& Error,
                                              TReplayVerifier Verifier) {
  // TImpl lives on the heap, so the Raw pointer below stays valid after the unique_ptr is moved
  // into TWebServer.
  auto Impl = std::make_unique<TImpl>();
  Impl->Limits = Limits;
  // The verifier pool and the rate limiter exist together, and only when a verifier is given.
  if (Verifier) {
    Impl->Verifiers = std::make_unique<TVerifierPool>(std::move(Verifier), Limits.VerifyWorkers, Limits.VerifyQueue);
    Impl->Uploads = std::make_unique<TRateLimiter>(Limits.UploadsPerSecond, Limits.UploadBurst, 4096);
  }
  Impl->Store = THiscoreStore::Open(DatabasePath, THiscoreStore::TMode::ReadWrite, Error);
  // On failure, Error is whatever was written into it by the call to Open.
  if (!Impl->Store) return nullptr;
  Impl->Routes();
  // An address with a colon is IPv6; "::" also takes IPv4 through the IPV6_V6ONLY option set in
  // Routes.
  if (Address.find(':') != std::string::npos) Impl->Http.set_address_family(AF_INET6);
  // With Port 0, bind_to_any_port returns the port it chose. Otherwise the result is Port on
  // success and -1 on failure, e.g. 8080 bound gives 8080.
  Impl->BoundPort = Port == 0 ? Impl->Http.bind_to_any_port(Address)
                              : (Impl->Http.bind_to_port(Address, Port) ? Port : -1);
  if (Impl->BoundPort <= 0) {
    Error = "cannot listen for the web side on " + Address + " port " + std::to_string(Port);
    return nullptr;
  }
  TImpl* Raw = Impl.get();
  // The listening loop runs on its own thread; Stop ends it and joins it.
  Impl->Thread = std::thread([Raw] { Raw->Http.listen_after_bind(); });
  // cpp-httplib's stop() does nothing before the listening loop runs, and the loop would then
  // wait for a connection forever: let it start before anyone can stop it.
  for (int Waited = 0; !Impl->Http.is_running() && Waited < 5000; ++Waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<TWebServer>(new TWebServer(std::move(Impl)));
}

uint16_t TWebServer::Port() const { return static_cast<uint16_t>(Impl->BoundPort); }

size_t TWebServer::UploadsWaiting() const { return Impl->Verifiers ? Impl->Verifiers->Waiting() : 0; }

// Does nothing once the thread has been joined or when it never started, so calling it twice is
// harmless.
void TWebServer::Stop() {
  if (!Impl || !Impl->Thread.joinable()) return;
  // Set first, so every open stream's wait fails within about 100 ms and requests in hand end.
  Impl->Stopping = true;
  if (Impl->Verifiers) Impl->Verifiers->Stop();
  Impl->Http.stop();
  Impl->Thread.join();
}

} // namespace vx::hiscored
