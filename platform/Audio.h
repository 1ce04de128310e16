#pragma once
// The game's sound library: tracker modules played from memory, mixed at 22050 Hz, stereo, signed
// 16-bit, and one processing hook that sees every mixed block in place before it is heard. The
// device behind it is an output (SDL, or the in-memory one of the tests); the mixer itself never
// touches a device, so a test can render any number of frames without one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace openmpt {
class module;
}

namespace vx {

// Receives n frames (2n interleaved samples, left first) and processes them in place.
using TAudioHook = std::function<void(int16_t* samples, int frames)>;

// Where mixed blocks go. Open starts pulling blocks from `pull` (possibly on another thread);
// Lock/Unlock keep the puller out while the mixer's state changes.
class TAudioOutput {
public:
  virtual ~TAudioOutput() = default;
  virtual bool Open(int sampleRate, TAudioHook pull) = 0;
  virtual void Close() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class TAudioSystem {
public:
  static constexpr int SampleRate = 22050;
  static constexpr int NoSong = -1;

  explicit TAudioSystem(TAudioOutput& output);
  ~TAudioSystem();
  TAudioSystem(const TAudioSystem&) = delete;
  TAudioSystem& operator=(const TAudioSystem&) = delete;

  // Opens the output; false when there is no device or it will not take our format.
  bool Init();
  // Stops the hook and the music and releases the device. Songs stay loaded until destruction.
  void Close();
  bool IsOpen() const { return Opened; }

  // Keeps its own copy of the module. A block that is no module gives NoSong, which plays silence.
  int LoadSong(const void* data, size_t size);
  int SongCount() const { return static_cast<int>(Songs.size()); }
  // 0 is mono, 1 the module's full stereo.
  void SetPanSeparation(int song, double separation);
  void StopAllSongs();
  // Plays the song from its start, looping; an unknown handle plays silence.
  void PlaySong(int song);
  int CurrentSong() const { return Current; }
  // Length of one pass of the song before it loops, in seconds; 0 for an unknown handle.
  double SongDuration(int song);

  void SetHook(TAudioHook hook);
  void SetHookActive(bool active);

  // Mixes `frames` frames of the current song (or silence) into `out` and runs the hook over
  // them. The output calls it on its thread; tests and headless runs call it directly.
  void Mix(int16_t* out, int frames);

private:
  class TLockGuard;
  bool Valid(int song) const { return song >= 0 && song < SongCount() && Songs[song]; }

  TAudioOutput& Output;
  std::vector<std::unique_ptr<openmpt::module>> Songs;
  int Current = NoSong;
  TAudioHook Hook;
  bool HookActive = false;
  bool Opened = false;
};

} // namespace vx
