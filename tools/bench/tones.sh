#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the tone benchmark with g++ alone (no CMake) and runs it.
# Usage: tools/bench/tones.sh [output-dir]   (default: build/bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/bench}"
mkdir -p "$out"
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror \
  -I"$root" $(pkg-config --cflags sdl2) \
  "$root/tools/bench/tones.cpp" "$root/platform/tones.cpp" "$root/platform/tone_synth.cpp" \
  "$root/platform/posix/signals.cpp" \
  -o "$out/gearflip-bench-tones" -ldl -pthread
exec "$out/gearflip-bench-tones"
