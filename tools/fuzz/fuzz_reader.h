// SPDX-License-Identifier: MIT
// The fuzz input as a stream of bytes that never runs out: past the end it
// reads zeros, so a target's decisions need no length checks of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  bool Empty() const { return n == 0; }
  std::uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string Bytes(std::size_t count) {
    std::string out;
    while (count-- > 0 && n > 0) out.push_back(static_cast<char>(Next()));
    return out;
  }
};
