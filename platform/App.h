#pragma once
// The application around the game window: the video subsystem, the event pump that turns the
// desktop's key, mouse and close events into the window's handlers, the wait between timer
// expiries, and the message box of a failed start. The game never sees a desktop event itself.
#include <cstdint>
#include <string>

namespace vx {

class IDisplayOutput;

enum class TAppButton { Left, Right, Middle, Other };

// Handlers of the game window, called on the game thread, one at a time. Keys arrive as the
// typed single-byte characters: Enter 13, Esc 27, Backspace 8, Space 32, printable text as its
// byte. Mouse positions are pixels of the 800 x 600 picture.
class IAppEvents {
public:
  virtual ~IAppEvents() = default;
  virtual void KeyPress(char Key) = 0;
  virtual void MouseDown(TAppButton Button, int32_t X, int32_t Y) = 0;
  virtual void MouseUp(TAppButton Button, int32_t X, int32_t Y) = 0;
  virtual void MouseMove(int32_t X, int32_t Y) = 0;
  virtual void CloseRequested() = 0;
};

// The typed character of a key-down, for the keys that produce no text event: Enter (either
// one), Esc, Backspace and Tab. 0 for every other key, whose character comes as text.
char TypedCharOfKey(int32_t SdlKeyCode);

// Splits a text event into the single bytes the game takes: ASCII as it stands, Latin-1 letters
// as their one byte; anything beyond Latin-1 is dropped. Answers the count written to Out
// (at most OutSize).
int32_t TypedCharsOfText(const char* Utf8, char* Out, int32_t OutSize);

// The event source the app loop drives: the desktop's, or a scripted one in tests.
class IAppPump {
public:
  virtual ~IAppPump() = default;
  // Hands every pending event to Events; positions mapped through Display when one is given.
  virtual void Pump(IAppEvents& Events, IDisplayOutput* Display) = 0;
  // Sleeps until an event arrives or Ms milliseconds pass (Ms < 0: until an event).
  virtual void Wait(int32_t Ms) = 0;
};

class TSdlApp final : public IAppPump {
public:
  TSdlApp() = default;
  ~TSdlApp();
  TSdlApp(const TSdlApp&) = delete;
  TSdlApp& operator=(const TSdlApp&) = delete;

  // Starts video and events. False with Error set when no display can be opened.
  bool Init(std::string& Error);

  void Pump(IAppEvents& Events, IDisplayOutput* Display) override;
  void Wait(int32_t Ms) override;
  // Whether the right arrow key is held down now (as of the last pump).
  static bool RightArrowHeld();

private:
  void Dispatch(const void* Event, IAppEvents& Events, IDisplayOutput* Display);
  bool Started = false;
};

// Shows Text in a message box titled Title; when no display can show one, writes it to standard
// error instead.
void ShowAppMessage(const std::string& Title, const std::string& Text);

} // namespace vx
