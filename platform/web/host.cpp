// SPDX-License-Identifier: MIT
#include "platform/web/host.h"

#include <emscripten.h>

#include <cstdlib>

// Each JavaScript body names the host's method it stands for; the host's
// methods are written in platform/web/page.js and in the node suite.
EM_JS(void, gearflip_write_screen, (const char* bytes, int count), {
  Module.host.writeScreen(HEAPU8.slice(bytes, bytes + count));
});

EM_ASYNC_JS(int, gearflip_wait_keys, (int timeout_ms), {
  return await Module.host.waitForKeys(timeout_ms);
});

// HEAPU8.set copies the whole array without knowing how much room `out` has, so the host must
// return no more than `capacity` bytes.
EM_JS(int, gearflip_take_keys, (char* out, int capacity), {
  const keys = Module.host.takeKeys(capacity);
  HEAPU8.set(keys, out);
  return keys.length;
});

EM_JS(int, gearflip_keys_ended, (), { return Module.host.keysEnded() ? 1 : 0; });
EM_JS(int, gearflip_break_pending, (), { return Module.host.breakPending() ? 1 : 0; });
EM_JS(void, gearflip_clear_break, (), { Module.host.clearBreak(); });
EM_JS(void, gearflip_release_screen, (), { Module.host.releaseScreen(); });
EM_JS(void, gearflip_reclaim_screen, (), { Module.host.reclaimScreen(); });

namespace gearflip::web {

// An empty write stops here, so a frame with no bytes costs no call into JavaScript.
void WriteToScreen(const char* bytes, std::size_t count) {
  if (count > 0) gearflip_write_screen(bytes, static_cast<int>(count));
}

int WaitForKeys(int timeout_ms) { return gearflip_wait_keys(timeout_ms); }

// Terminal::Wait calls this until it gives 0, so a return of 0 has to mean that no key bytes are
// left.
std::size_t TakeKeys(char* out, std::size_t capacity) {
  return static_cast<std::size_t>(gearflip_take_keys(out, static_cast<int>(capacity)));
}

bool KeysEnded() { return gearflip_keys_ended() != 0; }
bool BreakPending() { return gearflip_break_pending() != 0; }
void ClearBreak() { gearflip_clear_break(); }
void ReleaseScreen() { gearflip_release_screen(); }
void ReclaimScreen() { gearflip_reclaim_screen(); }

// Takes ownership of a block the JavaScript side got from _malloc, which std::free matches; the
// caller must not use the pointer again. Null gives an empty string.
std::string TakeHostString(char* utf8) {
  if (utf8 == nullptr) return {};
  std::string text(utf8);
  std::free(utf8);
  return text;
}

// A negative span becomes 0, since the cast would turn -1 into 4294967295 ms.
void SleepMs(int ms) { emscripten_sleep(static_cast<unsigned>(ms < 0 ? 0 : ms)); }

}  // namespace gearflip::web
