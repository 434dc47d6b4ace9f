#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (ctest labels: unit,
# integration). Extra arguments go to ctest, e.g. scripts/test.sh -L unit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
