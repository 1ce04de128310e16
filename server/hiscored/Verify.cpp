/*
 * Runs replay verification away from the serving thread. TVerifierPool queues file bytes; its
 * worker threads pass each file to a TReplayVerifier and hand back the verdict through a promise
 * the submitter holds as a future. The verifier made by ChildProcessVerifier forks and execs the
 * server binary with "verify-replay" under rlimits and a wall-clock deadline. It writes the file
 * to the child's standard input and parses one JSON line from its standard output. RunVerifyChild
 * is that child's side. The name travels as lowercase hex, so any bytes survive the JSON.
 */
#include "server/hiscored/Verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "game/Replay.h"

namespace vx::hiscored {

// FromChildAnswer compares the child's status against these words, so they must match those
// RunVerifyChild writes; Unverifiable breaks out of the switch, so any value outside the four
// named ones also gives "unverifiable".
const char* ReplayCheckWord(TReplayCheck::TStatus Status) {
  switch (Status) {
    case TReplayCheck::Match: return "match";
    case TReplayCheck::Mismatch: return "mismatch";
    case TReplayCheck::Damaged: return "damaged";
    case TReplayCheck::Unsupported: return "unsupported";
    case TReplayCheck::Unverifiable: break;
  }
  return "unverifiable";
}

// ---- the pool ----

TVerifierPool::TVerifierPool(TReplayVerifier Verifier, size_t Workers, size_t QueueLimit)
    : Verifier(std::move(Verifier)), QueueLimit(QueueLimit) {
  // At least one worker is started even when Workers is 0, so queued files are always taken up.
  for (size_t i = 0; i < std::max<size_t>(1, Workers); ++i) this->Workers.emplace_back([this] { Work(); });
}

TVerifierPool::~TVerifierPool() { Stop(); }

std::optional<std::future<TReplayCheck>> TVerifierPool::Submit(std::vector<uint8_t> FileBytes) {
  std::lock_guard<std::mutex> Lock(Mutex);
  // Only waiting files count toward QueueLimit; files a worker already holds do not.
  if (Stopping || Jobs.size() >= QueueLimit) return std::nullopt;
  Jobs.push_back(TJob{std::move(FileBytes), {}});
  auto Future = Jobs.back().Verdict.get_future();
  HasJob.notify_one();
  return Future;
}

size_t TVerifierPool::Waiting() {
  std::lock_guard<std::mutex> Lock(Mutex);
  return Jobs.size();
}

void TVerifierPool::Stop() {
  std::deque<TJob> Dropped;
  {
    std::lock_guard<std::mutex> Lock(Mutex);
    // A second call after the workers are joined returns at once, so the destructor after an
    // explicit Stop does nothing.
    if (Stopping && Workers.empty()) return;
    Stopping = true;
    Dropped.swap(Jobs);
  }
  HasJob.notify_all();
  for (TJob& Job : Dropped) {
    TReplayCheck Verdict;
    Verdict.Reason = "the server is stopping";
    // Promises are kept outside the lock; the default Status of Unverifiable is what these waiters
    // see.
    Job.Verdict.set_value(Verdict);
  }
  for (auto& T : Workers) T.join();
  Workers.clear();
}

void TVerifierPool::Work() {
  for (;;) {
    TJob Job;
    {
      std::unique_lock<std::mutex> Lock(Mutex);
      HasJob.wait(Lock, [this] { return Stopping || !Jobs.empty(); });
      // Returns only when the queue is empty, which with the wait above happens only once Stopping
      // is set.
      if (Jobs.empty()) return;
      Job = std::move(Jobs.front());
      Jobs.pop_front();
    }
    TReplayCheck Verdict;
    try {
      Verdict = Verifier(Job.Bytes);
    } catch (const std::exception& E) {
      Verdict.Status = TReplayCheck::Unverifiable;
      Verdict.Reason = E.what();
    }
    Job.Verdict.set_value(std::move(Verdict));
  }
}

// ---- the child process ----

namespace {

// Lowercase hex, two digits per byte, which is the only form Unhex accepts.
std::string Hex(const std::string& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (const unsigned char B : Bytes) {
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

// Odd length or any character outside 0-9 and a-f gives nullopt. For example, "4a" gives one byte,
// 4*16+10 = 74.
std::optional<std::string> Unhex(const std::string& Text) {
  if (Text.size() % 2) return std::nullopt;
  std::string Out;
  for (size_t i = 0; i < Text.size(); i += 2) {
    int Value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char C = Text[k];
      const int Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : -1;
      if (Digit < 0) return std::nullopt;
      Value = Value * 16 + Digit;
    }
    Out += static_cast<char>(Value);
  }
  return Out;
}

TReplayCheck FromChildAnswer(const std::string& Answer) {
  TReplayCheck Verdict;
  try {
    const auto Json = nlohmann::json::parse(Answer);
    const std::string Status = Json.at("status");
    // A status word matching none of the four leaves Status at Unverifiable.
    for (auto S : {TReplayCheck::Match, TReplayCheck::Mismatch, TReplayCheck::Damaged, TReplayCheck::Unsupported})
      if (Status == ReplayCheckWord(S)) Verdict.Status = S;
    Verdict.Reason = Json.at("reason");
    const auto Name = Unhex(Json.at("name_hex"));
    if (!Name) throw std::runtime_error("bad name");
    Verdict.Entry.Name = *Name;
    Verdict.Entry.Score = static_cast<int32_t>(Json.at("score").get<uint32_t>());
    Verdict.Entry.Check = Json.at("check").get<uint32_t>();
    Verdict.Ticks = Json.at("ticks").get<uint32_t>();
  } catch (const std::exception&) {
    Verdict = TReplayCheck{};
    Verdict.Reason = "the verifier gave no readable answer";
  }
  return Verdict;
}

// Feeds Input to the child's standard input while reading its standard output, until it closes
// or the deadline passes; false on the deadline.
bool Exchange(int In, int Out, const std::vector<uint8_t>& Input, std::string& Output,
              std::chrono::steady_clock::time_point Deadline) {
  size_t Written = 0;
  // Caps what is kept, not what is read: reading goes on past the cap so the child never blocks on
  // a full pipe.
  constexpr size_t MaxOutput = 64 * 1024;
  while (Out >= 0) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      if (In >= 0) close(In);
      return false;
    }
    pollfd P[2] = {{Out, POLLIN, 0}, {In, POLLOUT, 0}};
    // When In is closed only the first pollfd is watched; each wait lasts at most a second, so the
    // deadline is checked again soon.
    const int R = poll(P, In >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(Left.count(), 1000)));
    if (R < 0 && errno != EINTR) break;
    if (R <= 0) continue;
    if (In >= 0 && P[1].revents) {
      const ssize_t N = write(In, Input.data() + Written, Input.size() - Written);
      if (N > 0) Written += static_cast<size_t>(N);
      // A hard write error counts as everything written, so In is closed and reading goes on until
      // the child closes its output.
      if (N < 0 && errno != EAGAIN && errno != EINTR) Written = Input.size();
      if (Written >= Input.size()) {
        close(In);
        In = -1;
      }
    }
    if (P[0].revents) {
      char Buffer[4096];
      const ssize_t N = read(Out, Buffer, sizeof Buffer);
      if (N > 0 && Output.size() < MaxOutput) Output.append(Buffer, static_cast<size_t>(N));
      // End of file or a read error ends the exchange in time; a missing answer then shows up as
      // an unreadable verdict.
      if (N == 0 || (N < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }
  if (In >= 0) close(In);
  return true;
}

TReplayCheck RunChild(const std::string& Program, const TChildLimits& Limits, const std::vector<uint8_t>& Bytes) {
  TReplayCheck Failed;
  std::error_code Ignored;
  // A fresh directory becomes the child's TMPDIR and is removed once the child is reaped.
  std::string Scratch = (std::filesystem::temp_directory_path(Ignored) / "vormaxa-hiscored-verify-XXXXXX").string();
  if (!mkdtemp(Scratch.data())) {
    Failed.Reason = "no room for the verifier";
    return Failed;
  }
  int ToChild[2], FromChild[2];
  // O_CLOEXEC keeps these pipes out of any other program started by another thread; dup2 in the
  // child gives the copies on 0 and 1 no such flag.
  if (pipe2(ToChild, O_CLOEXEC) != 0) return Failed;
  if (pipe2(FromChild, O_CLOEXEC) != 0) {
    close(ToChild[0]);
    close(ToChild[1]);
    return Failed;
  }
  const std::string TmpDir = "TMPDIR=" + Scratch;
  const char* Argv[] = {Program.c_str(), "verify-replay", nullptr};
  const char* Envp[] = {TmpDir.c_str(), "PATH=/usr/bin:/bin", nullptr};
  const pid_t Pid = fork();
  if (Pid == 0) {
    // Only system calls from here to exec: the parent has other threads.
    const rlimit Cpu{Limits.CpuSeconds, Limits.CpuSeconds + 1};
    const rlimit Memory{Limits.MemoryBytes, Limits.MemoryBytes};
    const rlimit NoCore{0, 0};
    setrlimit(RLIMIT_CPU, &Cpu);
    if (ChildMemoryCapped) setrlimit(RLIMIT_AS, &Memory);
    setrlimit(RLIMIT_CORE, &NoCore);
    dup2(ToChild[0], STDIN_FILENO);
    dup2(FromChild[1], STDOUT_FILENO);
    const int Null = open("/dev/null", O_WRONLY);
    if (Null >= 0) dup2(Null, STDERR_FILENO);
    // Closes every descriptor from 3 up, so the child keeps only its standard streams.
    close_range(3, ~0u, 0);
    execve(Argv[0], const_cast<char* const*>(Argv), const_cast<char* const*>(Envp));
    // Reached only when execve fails; exit code 127 makes the parent report a failed verifier.
    _exit(127);
  }
  // The parent drops the child's ends at once, so end of file arrives when the child exits.
  close(ToChild[0]);
  close(FromChild[1]);
  if (Pid < 0) {
    close(ToChild[1]);
    close(FromChild[0]);
    std::filesystem::remove_all(Scratch, Ignored);
    Failed.Reason = "cannot start the verifier";
    return Failed;
  }
  // A non-blocking write lets Exchange read the child's output while a large file is still being
  // written.
  fcntl(ToChild[1], F_SETFL, O_NONBLOCK);
  std::string Answer;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Limits.WallSeconds);
  const bool InTime = Exchange(ToChild[1], FromChild[0], Bytes, Answer, Deadline);
  close(FromChild[0]);
  // Killed before waitpid so the wait cannot hang; the child is reaped in every case.
  if (!InTime) kill(Pid, SIGKILL);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {}
  std::filesystem::remove_all(Scratch, Ignored);
  if (!InTime) {
    Failed.Reason = "the replay took too long to verify";
    return Failed;
  }
  if (WIFSIGNALED(Status)) {
    Failed.Reason = WTERMSIG(Status) == SIGXCPU ? "the replay took too long to verify"
                                                : "the verifier stopped on the replay (over its memory?)";
    return Failed;
  }
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    Failed.Reason = "the verifier failed";
    return Failed;
  }
  return FromChildAnswer(Answer);
}

} // namespace

TReplayVerifier ChildProcessVerifier(std::string Program, TChildLimits Limits) {
  // Program and Limits are copied into the closure, so the verifier outlives its arguments.
  return [Program = std::move(Program), Limits](const std::vector<uint8_t>& Bytes) {
    return RunChild(Program, Limits, Bytes);
  };
}

// Reads standard input to end of file, retrying on EINTR, and exits 0 even for a damaged file,
// since a verdict was still written.
int RunVerifyChild() {
  std::vector<uint8_t> Bytes;
  char Buffer[65536];
  for (;;) {
    const ssize_t N = read(STDIN_FILENO, Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Bytes.insert(Bytes.end(), Buffer, Buffer + N);
  }
  const TReplayVerdict Verdict = VerifyReplay(Bytes);
  const char* Status = "damaged";
  switch (Verdict.Status) {
    case TReplayVerdict::Match: Status = "match"; break;
    case TReplayVerdict::Mismatch: Status = "mismatch"; break;
    case TReplayVerdict::Unsupported: Status = "unsupported"; break;
    case TReplayVerdict::Damaged: break;
  }
  const nlohmann::json Answer = {{"status", Status},
                                 {"reason", Verdict.Reason},
                                 {"name_hex", Hex(Verdict.Name)},
                                 {"score", Verdict.Score},
                                 {"check", Verdict.Check},
                                 {"ticks", Verdict.Ticks}};
  // The replace handler keeps a reason with invalid UTF-8 from throwing; endl flushes the one line
  // before the process exits.
  std::cout << Answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  return 0;
}

} // namespace vx::hiscored
