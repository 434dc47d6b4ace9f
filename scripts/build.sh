#!/usr/bin/env bash
# Configures (once) and builds everything.
#   scripts/build.sh            -> build/        (optimised; the programs and benchmarks)
#   scripts/build.sh --sanitize -> build-asan/   (AddressSanitizer, unoptimised; what the tests run)
# The test build is not optimised: optimising the coroutine-heavy Asio and
# Beast code is most of a clean build's time, and the sanitizer finds the
# same lifetime faults without it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
dir=build
type="${OMBREL_BUILD_TYPE:-RelWithDebInfo}"
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  type="${OMBREL_BUILD_TYPE:-Debug}"
  flags+=(-DOMBREL_SANITIZE=ON)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${flags[@]}"
fi
cmake --build "$dir" -j "$(nproc)"
