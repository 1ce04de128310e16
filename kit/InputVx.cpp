/*
 * Reads and shows the cursor through the given display output; each position read passes through
 * CursorTap, and RaiseError clears the device state before reporting.
 */
#include "kit/InputVx.h"

#include "kit/Vexel.h"

namespace vx {

TInputVx::TInputVx(std::shared_ptr<IDisplayOutput> DisplayOutput)
    : Output(std::move(DisplayOutput)) {
  if (!Output) RaiseError("DirectInputCreate", "Unrecognized Error");
}

TInputVx::~TInputVx() = default;

void TInputVx::ShowMouseCursor(bool Visible) { Output->ShowCursor(Visible); }

void TInputVx::GetMousePos(int32_t& X, int32_t& Y) {
  Output->CursorPosition(X, Y);
  // The tap runs after the window reports the position and may overwrite X and Y before the caller
  // sees them.
  if (CursorTap) CursorTap(X, Y);
}

int32_t TInputVx::MouseX() {
  int32_t X, Y;
  // Reads both coordinates, so each MouseX or MouseY call also passes through CursorTap.
  GetMousePos(X, Y);
  return X;
}

int32_t TInputVx::MouseY() {
  int32_t X, Y;
  GetMousePos(X, Y);
  return Y;
}

void TInputVx::RaiseError(const std::string& MethodName, const std::string& Text) {
  Output.reset();
  ButtonNames.clear();
  ButtonCount = 0;
  KitError("[TInputVx]" + MethodName + " -> " + Text);
}

} // namespace vx
