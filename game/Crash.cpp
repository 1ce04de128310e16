// The application-wide error handler and the crash screen. An error that escapes a window handler
// writes a panic file with the call log and raises the crash screen; the game keeps running behind
// it until a key either resumes or closes.
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>

#include "game/Main.h"
#include "kit/BufferVx.h"
#include "support/modDebug.h"

namespace vx {

namespace {

TfrmMain::TCrashTime LocalNow() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  return {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday,
          Local.tm_hour,        Local.tm_min,     Local.tm_sec};
}

std::string TwoDigits(int Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d", Value % 100);
  return Text;
}

std::string DateTimeText(const TfrmMain::TCrashTime& T) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d", T.Year, T.Month, T.Day, T.Hour,
                T.Minute, T.Second);
  return Text;
}

// True when the whole report reached the disk.
bool WritePanicFile(const std::string& Path, const std::string& Message,
                    const TfrmMain::TCrashTime& When, const std::string& Replay) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  if (!File) return false;
  File << "Exception: " << Message << "\r\n\r\n"
       << "Time: " << DateTimeText(When) << "\r\n"
       << CallLogReport();
  if (!Replay.empty()) File << "Replay of the game in progress: " << Replay << "\r\n";
  File.close();
  return !File.fail();
}

}  // namespace

std::string TfrmMain::PanicTimeStamp(TCrashTime& When) const {
  When = CrashClock ? CrashClock() : LocalNow();
  return TwoDigits(When.Year) + TwoDigits(When.Month) + TwoDigits(When.Day) + "_" +
         TwoDigits(When.Hour) + TwoDigits(When.Minute) + TwoDigits(When.Second);
}

void TfrmMain::RunHandler(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ApplicationException(E.what());
  } catch (...) {
    ApplicationException("Unknown exception");
  }
}

void TfrmMain::ApplicationException(const std::string& Message) {
  TCrashTime When;
  const std::string Name = "panic" + PanicTimeStamp(When) + ".txt";
  const std::string Replay = ReplayInProgress ? ReplayInProgress() : std::string();
  if (WritePanicFile(Services.WorkDir + "/" + Name, Message, When, Replay)) {
    CrashText = "Application error: " + Message + " (Error information file was saved as " + Name + ")";
  } else {
    // The report is lost, but the player still gets the screen and the choice.
    CrashText = "Application error: " + Message + " (Error information file could not be written: " +
                Name + ")";
  }
}

void TfrmMain::DrawCrashScreen() {
  FrameBuffer->Clear(0x00007F);
  FrameBuffer->SetFont("Terminal", 400, 255, 12);
  FrameBuffer->TextOut(16, 16, CrashText, 0xFFFFFF);
  FrameBuffer->TextOut(16, 32,
                       "Please send the file to " + SupportEmail +
                           ", so I could fix the bug, if its present (probably)",
                       0xFFFFFF);
  FrameBuffer->TextOut(16, 48,
                       "Press space to restore game state (exception may occur again), any other "
                       "key to quit (recomended to restart)",
                       0xFFFFFF);
}

}  // namespace vx
