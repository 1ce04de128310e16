#include "platform/AudioSdl.h"

#include <SDL.h>

#include <cstring>
#include <utility>

namespace vx {

TSdlAudioOutput::~TSdlAudioOutput() {
  Close();
}

bool TSdlAudioOutput::Open(int sampleRate, TAudioHook pull) {
  if (Device != 0)
    return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return false;
  Pull = std::move(pull);
  SDL_AudioSpec want{};
  want.freq = sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = BlockFrames;
  want.callback = &TSdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts to whatever the card takes, or refuses to open.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void TSdlAudioOutput::Close() {
  if (Device == 0)
    return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TSdlAudioOutput::Lock() {
  if (Device != 0)
    SDL_LockAudioDevice(Device);
}

void TSdlAudioOutput::Unlock() {
  if (Device != 0)
    SDL_UnlockAudioDevice(Device);
}

void TSdlAudioOutput::Callback(void* user, uint8_t* stream, int length) {
  auto* self = static_cast<TSdlAudioOutput*>(user);
  const int frames = length / 4;
  self->Pull(reinterpret_cast<int16_t*>(stream), frames);
  // A length that is not whole frames leaves a tail the mixer did not write.
  std::memset(stream + frames * 4, 0, static_cast<size_t>(length - frames * 4));
}

} // namespace vx
