#!/usr/bin/env bash
# The fuzz targets of tests/fuzz (clang 16 + libFuzzer, a build of their own).
#   scripts/fuzz.sh build BUILD_DIR           configure and build every target
#   scripts/fuzz.sh run BUILD_DIR NAME SECS   fuzz one target for SECS seconds
#                                             from its kept corpus; fails on a fault
#   scripts/fuzz.sh all [SECS]                build, then run every target in parallel
#   scripts/fuzz.sh keep BUILD_DIR NAME       merge what a run found into the kept
#                                             corpus (minimized; regression_* stay)
# A machine without clang 16 fails here: the fuzz tests never skip.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus_root="$here/tests/fuzz/corpus"

need_clang() {
  if ! command -v clang++-16 >/dev/null 2>&1; then
    echo "fuzz: clang++-16 is missing (scripts/setup.sh installs clang-16 libc++-16-dev libc++abi-16-dev libfuzzer-16-dev libclang-rt-16-dev)" >&2
    exit 1
  fi
}

targets() { sed -n 's/^ombrel_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$here/tests/fuzz/CMakeLists.txt"; }

build() {
  local dir="$1"
  need_clang
  cmake -S "$here/tests/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= >/dev/null
  cmake --build "$dir" -j4
}

run() {
  local dir="$1" name="$2" secs="$3"
  local bin="$dir/${name}_fuzz"
  [ -x "$bin" ] || { echo "fuzz: $bin is not built" >&2; exit 1; }
  local work="$dir/work/$name" artifacts="$dir/artifacts/$name/"
  mkdir -p "$work" "$artifacts" "$corpus_root/$name"
  local log="$dir/work/$name.log"
  # New inputs go to the work folder; the kept corpus is only read.
  local rc=0
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1" "$bin" -max_total_time="$secs" -print_final_stats=1 \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" \
    "$work" "$corpus_root/$name" >"$log" 2>&1 || rc=$?
  local done_line execs speed
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    tail -60 "$log"
    echo "fuzz $name: FAULT (exit $rc); the input is in $artifacts"
    exit 1
  fi
  echo "fuzz $name: ${execs:-?} runs in ${secs}s, ${speed:-?} exec/s, $(sed -n 's/.*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' <<<"$done_line")"
}

keep() {
  local dir="$1" name="$2"
  local bin="$dir/${name}_fuzz" fresh
  fresh="$(mktemp -d)"
  "$bin" -merge=1 -max_len=4096 "$fresh" "$corpus_root/$name" "$dir/work/$name" >/dev/null 2>&1
  # Inputs of faults found and fixed stay under their own names.
  find "$corpus_root/$name" -maxdepth 1 -name 'regression_*' -exec cp {} "$fresh/" \;
  rm -rf "${corpus_root:?}/$name"
  mv "$fresh" "$corpus_root/$name"
  chmod 755 "$corpus_root/$name"
  echo "fuzz $name: kept $(ls "$corpus_root/$name" | wc -l) inputs, $(find "$corpus_root/$name" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes"
}

case "${1:-}" in
  build) build "${2:?build dir}" ;;
  run) run "${2:?build dir}" "${3:?target}" "${4:?seconds}" ;;
  keep) keep "${2:?build dir}" "${3:?target}" ;;
  all)
    dir="$here/build-fuzz"; secs="${2:-30}"
    build "$dir"
    pids=()
    for t in $(targets); do run "$dir" "$t" "$secs" & pids+=($!); done
    fail=0
    for p in "${pids[@]}"; do wait "$p" || fail=1; done
    exit "$fail"
    ;;
  *) sed -n '2,9p' "$0" >&2; exit 2 ;;
esac
