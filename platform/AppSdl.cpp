#include "platform/App.h"

#include <SDL.h>

#include <cstdio>

#include "platform/Display.h"

namespace vx {

char TypedCharOfKey(int32_t SdlKeyCode) {
  switch (SdlKeyCode) {
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    return 13;
  case SDLK_ESCAPE:
    return 27;
  case SDLK_BACKSPACE:
    return 8;
  case SDLK_TAB:
    return 9;
  default:
    return 0;
  }
}

int32_t TypedCharsOfText(const char* Utf8, char* Out, int32_t OutSize) {
  int32_t Count = 0;
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8);
  while (*P != 0 && Count < OutSize) {
    if (*P < 0x80) {
      Out[Count++] = static_cast<char>(*P++);
    } else if ((*P & 0xE0) == 0xC0 && (P[1] & 0xC0) == 0x80) {
      const unsigned Code = ((P[0] & 0x1Fu) << 6) | (P[1] & 0x3Fu);
      if (Code >= 0xA0 && Code <= 0xFF) Out[Count++] = static_cast<char>(Code);
      P += 2;
    } else {
      // A longer sequence (or a broken one): skip its lead byte and its continuation bytes.
      ++P;
      while ((*P & 0xC0) == 0x80) ++P;
    }
  }
  return Count;
}

TSdlApp::~TSdlApp() {
  if (Started) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool TSdlApp::RightArrowHeld() {
  int Count = 0;
  const Uint8* Keys = SDL_GetKeyboardState(&Count);
  return Keys != nullptr && SDL_SCANCODE_RIGHT < Count && Keys[SDL_SCANCODE_RIGHT] != 0;
}

bool TSdlApp::Init(std::string& Error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Error = SDL_GetError();
    return false;
  }
  Started = true;
  // With no desktop to reach, SDL falls back to drivers that draw nowhere; the game would then run
  // unseen until killed. Only when asked for by name (tests, tools) is such a driver taken.
  const char* Driver = SDL_GetCurrentVideoDriver();
  const char* Asked = SDL_getenv("SDL_VIDEODRIVER");
  if (Driver && (!Asked || !*Asked) && (SDL_strcmp(Driver, "offscreen") == 0 || SDL_strcmp(Driver, "dummy") == 0)) {
    Error = "no desktop found (is DISPLAY or WAYLAND_DISPLAY set?)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    Started = false;
    return false;
  }
  // Typed characters come as text events; the key-down of a printable key is then ignored, so
  // each character reaches the game once.
  SDL_StartTextInput();
  return true;
}

static TAppButton ButtonOf(uint8_t SdlButton) {
  switch (SdlButton) {
  case SDL_BUTTON_LEFT:
    return TAppButton::Left;
  case SDL_BUTTON_RIGHT:
    return TAppButton::Right;
  case SDL_BUTTON_MIDDLE:
    return TAppButton::Middle;
  default:
    return TAppButton::Other;
  }
}

static void ToPicture(IDisplayOutput* Display, int32_t WX, int32_t WY, int32_t& X, int32_t& Y) {
  X = WX;
  Y = WY;
  if (Display != nullptr) Display->WindowToPicture(WX, WY, X, Y);
}

void TSdlApp::Dispatch(const void* Raw, IAppEvents& Events, IDisplayOutput* Display) {
  const SDL_Event& E = *static_cast<const SDL_Event*>(Raw);
  int32_t X = 0;
  int32_t Y = 0;
  switch (E.type) {
  case SDL_QUIT:
    Events.CloseRequested();
    break;
  case SDL_KEYDOWN:
    if (const char Key = TypedCharOfKey(E.key.keysym.sym)) Events.KeyPress(Key);
    break;
  case SDL_TEXTINPUT: {
    char Typed[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    const int32_t N = TypedCharsOfText(E.text.text, Typed, static_cast<int32_t>(sizeof Typed));
    for (int32_t I = 0; I < N; ++I) Events.KeyPress(Typed[I]);
    break;
  }
  case SDL_MOUSEBUTTONDOWN:
    ToPicture(Display, E.button.x, E.button.y, X, Y);
    Events.MouseDown(ButtonOf(E.button.button), X, Y);
    break;
  case SDL_MOUSEBUTTONUP:
    ToPicture(Display, E.button.x, E.button.y, X, Y);
    Events.MouseUp(ButtonOf(E.button.button), X, Y);
    break;
  case SDL_MOUSEMOTION:
    ToPicture(Display, E.motion.x, E.motion.y, X, Y);
    Events.MouseMove(X, Y);
    break;
  default:
    break;
  }
}

void TSdlApp::Pump(IAppEvents& Events, IDisplayOutput* Display) {
  SDL_Event E;
  while (SDL_PollEvent(&E) != 0) Dispatch(&E, Events, Display);
}

void TSdlApp::Wait(int32_t Ms) {
  if (Ms == 0) return;
  // Peek only: the event stays queued for the next Pump.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
  if (Ms < 0) {
    SDL_WaitEvent(nullptr);
  } else {
    SDL_WaitEventTimeout(nullptr, Ms);
  }
}

void ShowAppMessage(const std::string& Title, const std::string& Text) {
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), Text.c_str(), nullptr) != 0)
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), Text.c_str());
}

} // namespace vx
