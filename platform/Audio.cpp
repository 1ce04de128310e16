/*
 * Plays tracker modules from memory through a TAudioOutput. LoadSong parses a module with
 * libopenmpt and appends it to Songs, PlaySong and StopAllSongs pick Current, and Mix, called from
 * the output's pull, renders Current into the block and then runs the hook. Each method that
 * changes Songs, Current or the hook holds TLockGuard, which takes the output's lock only while
 * the output is open. Mix takes no lock itself.
 */
#include "platform/Audio.h"

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

namespace vx {

namespace {

// libopenmpt reports load warnings to a stream; the game has nowhere to show them.
class TNullBuffer : public std::streambuf {
protected:
  // Returning c rather than EOF reports every write as accepted, so the stream never goes bad and
  // every message is dropped.
  int overflow(int c) override { return c; }
};

// Function-local statics, built on first use and shared by every load.
std::ostream& QuietLog() {
  static TNullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

} // namespace

class TAudioSystem::TLockGuard {
public:
  explicit TLockGuard(TAudioSystem& system) : System(system) {
    // Before Init or after Close there is no device to lock, so the guard does nothing.
    if (System.Opened)
      System.Output.Lock();
  }
  ~TLockGuard() {
    if (System.Opened)
      System.Output.Unlock();
  }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TAudioSystem& System;
};

TAudioSystem::TAudioSystem(TAudioOutput& output) : Output(output) {}

TAudioSystem::~TAudioSystem() {
  Close();
}

bool TAudioSystem::Init() {
  if (Opened)
    return true;
  // The pull captures this; Close, which the destructor calls, stops the output before the object
  // goes.
  Opened = Output.Open(SampleRate, [this](int16_t* out, int frames) { Mix(out, frames); });
  return Opened;
}

void TAudioSystem::Close() {
  if (!Opened)
    return;
  // Hook and music are switched off while the device is still open and lockable, and only then
  // released.
  SetHookActive(false);
  StopAllSongs();
  Output.Close();
  Opened = false;
}

int TAudioSystem::LoadSong(const void* data, size_t size) {
  std::unique_ptr<openmpt::module> song;
  try {
    // Parsing takes a while; the mixer only waits for the handover below.
    // No dither: the same song renders to the same samples on every run.
    const std::map<std::string, std::string> Controls = {{"dither", "0"}};
    song = std::make_unique<openmpt::module>(data, size, QuietLog(), Controls);
    // A repeat count of -1 makes the module loop forever.
    song->set_repeat_count(-1);
  } catch (const std::exception&) {
    return NoSong;
  }
  TLockGuard lock(*this);
  Songs.push_back(std::move(song));
  // The handle is the index in Songs: the third song loaded answers 2. Songs are only appended, so
  // a handle stays valid.
  return SongCount() - 1;
}

void TAudioSystem::SetPanSeparation(int song, double separation) {
  TLockGuard lock(*this);
  if (!Valid(song) || !std::isfinite(separation))
    return;
  // Clamped to 0..2, then scaled to percent: 1.5 gives 150, 3.0 gives 200. NaN or infinity left
  // the setting as it was.
  const double percent = std::clamp(separation, 0.0, 2.0) * 100.0;
  Songs[song]->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                                static_cast<int32_t>(std::nearbyint(percent)));
}

void TAudioSystem::StopAllSongs() {
  TLockGuard lock(*this);
  Current = NoSong;
}

void TAudioSystem::PlaySong(int song) {
  TLockGuard lock(*this);
  if (!Valid(song)) {
    Current = NoSong;
    return;
  }
  // Rewinds even when the song is already current, so PlaySong always starts it from the top.
  Songs[song]->set_position_order_row(0, 0);
  Current = song;
}

double TAudioSystem::SongDuration(int song) {
  TLockGuard lock(*this);
  return Valid(song) ? Songs[song]->get_duration_seconds() : 0.0;
}

void TAudioSystem::SetHook(TAudioHook hook) {
  TLockGuard lock(*this);
  Hook = std::move(hook);
}

void TAudioSystem::SetHookActive(bool active) {
  TLockGuard lock(*this);
  HookActive = active;
}

void TAudioSystem::Mix(int16_t* out, int frames) {
  if (frames <= 0)
    return;
  int done = 0;
  if (Valid(Current)) {
    openmpt::module& song = *Songs[Current];
    // A read may return fewer frames than asked; looping fills the block, and 0 ends it.
    while (done < frames) {
      const size_t got =
          song.read_interleaved_stereo(SampleRate, static_cast<size_t>(frames - done), out + 2 * done);
      if (got == 0)
        break;
      done += static_cast<int>(got);
    }
  }
  // Whatever was not rendered is zeroed: 1500 frames read of 2048 clears samples 3000 to 4095.
  std::fill(out + 2 * done, out + 2 * frames, int16_t{0});
  // Silence goes through the hook too, so the game's cues sound in the menus.
  if (HookActive && Hook)
    Hook(out, frames);
}

} // namespace vx
