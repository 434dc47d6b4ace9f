#!/usr/bin/env bash
# Configures (once) and builds everything.
#   scripts/build.sh            -> build/        (optimised; the programs and benchmarks)
#   scripts/build.sh --sanitize -> build-asan/   (AddressSanitizer; what the tests run)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DOMBREL_SANITIZE=ON)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${OMBREL_BUILD_TYPE:-RelWithDebInfo}" "${flags[@]}"
fi
cmake --build "$dir" -j "$(nproc)"
