// SPDX-License-Identifier: MIT
// An LD_PRELOAD library that makes every dlopen of libSDL2 fail, as on a
// machine where the library is not installed; every other dlopen goes
// through. For measuring the program without sound, unchanged.
#include <dlfcn.h>
#include <string.h>

extern "C" void* dlopen(const char* file, int mode) {
  using OpenFn = void* (*)(const char*, int);
  static const OpenFn next = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && strstr(file, "libSDL2") != nullptr) return nullptr;
  return next(file, mode);
}
