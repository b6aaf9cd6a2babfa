// SPDX-License-Identifier: MIT
// SDL2, opened on demand: the few entry points the audio device uses, looked
// up by name so that a run that plays nothing never loads SDL and the ~50
// libraries it pulls in, and a machine without it still runs.
#pragma once

#include <SDL.h>

namespace gearflip::posix {

struct SdlLibrary {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// The library, loaded at the first call and kept for the life of the
// process; nullptr when it is not installed or lacks an entry point.
const SdlLibrary* LoadSdl();

}  // namespace gearflip::posix
