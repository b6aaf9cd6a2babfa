#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the sound part of the benchmark and runs it on its own: the closing
# show with each audio driver, and the rising sweeps' edge rates from the disk
# capture, as the benchmark's tab-separated records.
# Usage: tools/bench/tones.sh [RUNS]     (default: 7 runs of each driver)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target gearflip-bench-tones >&2
exec build/tools/bench/gearflip-bench-tones "$@"
