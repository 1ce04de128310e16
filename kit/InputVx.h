#pragma once
// The input device: where the cursor is over the picture, and whether it shows. Keys and mouse
// buttons reach the game through the window's own events, so no device is opened here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"

namespace vx {

class TInputVx {
public:
  explicit TInputVx(std::shared_ptr<IDisplayOutput> Output);
  virtual ~TInputVx();
  TInputVx(const TInputVx&) = delete;
  TInputVx& operator=(const TInputVx&) = delete;

  // Raises (Visible) or lowers the system's cursor display count by one.
  void ShowMouseCursor(bool Visible);
  // The cursor in client pixels of the picture; outside the window it is negative or beyond.
  void GetMousePos(int32_t& X, int32_t& Y);
  int32_t MouseX();
  int32_t MouseY();
  [[noreturn]] void RaiseError(const std::string& MethodName, const std::string& Text);

  // Sees (and may replace) every position read: a recorded game keeps them, a replay hands them back.
  std::function<void(int32_t& X, int32_t& Y)> CursorTap;
  // The window whose cursor this is.
  std::shared_ptr<IDisplayOutput> Output;
  // No joystick is ever opened.
  bool JoystickPresent = false;
  int32_t ButtonCount = 0;
  std::vector<std::string> ButtonNames;
};

} // namespace vx
