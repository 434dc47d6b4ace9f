#!/usr/bin/env bash
# The namespace check itself: on the fixture tree it must name both stray
# files and pass the header that keeps its own code at home.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
out=$(perl "$here/namespace_folder.pl" "$here/fixture")
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "expected exit 1, got $rc"; exit 1; }
grep -q '^src/alarms/stray.cpp:2: namespace ombrel::server,' <<<"$out" || { echo "stray.cpp not reported"; exit 1; }
grep -q '^src/desktop/shell/window.h:3: namespace ombrel::desktop,' <<<"$out" || { echo "window.h not reported"; exit 1; }
if grep -q 'in_place.h' <<<"$out"; then echo "in_place.h reported"; exit 1; fi
echo "namespace check catches strays"
