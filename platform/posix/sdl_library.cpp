// SPDX-License-Identifier: MIT
#include "platform/posix/sdl_library.h"

#include <dlfcn.h>

#include <cstring>
#include <optional>

namespace gearflip::posix {
namespace {

// Loads SDL2 at run time and collects its audio entry points in one table. LoadSdl runs Open on
// its first call, and Open fills the table through Resolve; one missing symbol rejects it all.
template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  static_assert(sizeof fn == sizeof symbol);
  // Copied as bits, since standard C++ doesn't guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&fn, &symbol, sizeof fn);
  return true;
}

std::optional<SdlLibrary> Open() {
  // Never closed: SDL leaves thread-local destructors behind that must stay mapped.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  SdlLibrary sdl{};
  if (!Resolve(library, "SDL_SetHint", sdl.SetHint) ||
      !Resolve(library, "SDL_InitSubSystem", sdl.InitSubSystem) ||
      !Resolve(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) ||
      !Resolve(library, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver) ||
      !Resolve(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) ||
      !Resolve(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) ||
      !Resolve(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice)) {
    return std::nullopt;
  }
  return sdl;
}

}  // namespace

const SdlLibrary* LoadSdl() {
  // Initialised once, even with threads racing. A failure is kept too, so later calls return null
  // without retrying.
  static const std::optional<SdlLibrary> sdl = Open();
  return sdl ? &*sdl : nullptr;
}

}  // namespace gearflip::posix
