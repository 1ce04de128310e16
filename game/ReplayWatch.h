#pragma once
// Watching a recorded game in the game window: the same loop and tick as when it was played, at its
// real pace, with its music and sounds; a square marks where the player's mouse was. Space pauses,
// the right arrow runs four times as fast while held, Esc (or closing the window) leaves. At the
// end the final score is shown for a few seconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/App.h"

namespace vx {

class IDisplayOutput;
class TAudioOutput;

struct TWatchDevices {
  std::shared_ptr<IDisplayOutput> Output;
  TAudioOutput* Audio = nullptr;
  IAppPump* Desktop = nullptr;               // the viewer's own keys and the close box
  std::function<bool()> FastForwardHeld;     // the right arrow
  std::function<uint32_t()> RealMs;          // the machine's millisecond clock
  std::function<void(uint32_t Ms)> Sleep;
  std::function<void(const std::string&)> MessageBox;
  std::string MusicFile = "music.dat";
  uint32_t FinalScoreMs = 4000;
};

// 0 when the replay was watched (to its end or left with Esc), 2 when the file cannot be played
// (Error says why).
int WatchReplay(const std::vector<uint8_t>& FileBytes, TWatchDevices& Devices, std::string& Error);

}  // namespace vx
