#!/usr/bin/env bash
# Installs what is missing, builds, and runs the communication server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
if [ -x "$here/build/ombrel-service" ]; then
  exec "$here/build/ombrel-service" "$@"
fi
echo "Built. The communication server (ombrel-service) is not part of this build yet; run scripts/test.sh for the tests."
