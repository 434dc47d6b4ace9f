#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer, and runs every test
# (ctest labels: unit, integration). Extra arguments go to ctest, e.g.
# scripts/test.sh -L unit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" --sanitize
cd "$here/build-asan"
# Leak reports are off: the programs keep process-wide state on purpose and
# end with _exit; what the sanitizer is here for is use-after-free.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:${ASAN_OPTIONS:-}"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
