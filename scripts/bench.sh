#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark once with short sizes,
# then prints one table: each measure a benchmark checks (its summary lines),
# with subject, baseline, the ratio's min/median/max, the goal and the
# verdict. Not part of CI: the figures need a quiet machine.
#
#   scripts/bench.sh                 every benchmark
#   scripts/bench.sh control mqtt    only those whose name contains a word
#
# Exits non-zero when a benchmark missed a goal or failed. Each benchmark's
# whole output is kept in build/bench-logs/<name>.log.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
nice bash scripts/build.sh || exit 1
# The Modbus TCP benchmark runs its slaves in the test tool when it is there.
nice cmake --build build --target modbus_slave_tool >/dev/null 2>&1 || true

logs="$here/build/bench-logs"
mkdir -p "$logs"
per_bench_timeout="${OMBREL_BENCH_TIMEOUT:-900}"

# name and short arguments; the defaults of each program are the full sizes.
benches=(
  "bench_ai_document_search|1000,10000 30"
  "bench_alarm_engine|2000 10000 60"
  "bench_assets|3 10"
  "bench_bacnet|--requests 500 --rounds 3"
  "bench_bacnet_server|--requests 5000 --rounds 3"
  "bench_bridge|20 125 1 3"
  "bench_collection|--rounds=4 --ticks=2"
  "bench_control|--writes=300 --rounds=4"
  "bench_desktop_start|2"
  "bench_energy|500 60 3"
  "bench_exhibit_status_sweep|20 10 5 300 3"
  "bench_expr|--rounds=6 --calls=100000"
  "bench_http_health|--seconds=1 --rounds=4"
  "bench_ingest|--posters=1,16 --tags=16000 --seconds=3 --repeat=2"
  "bench_init_db|--rounds=4"
  "bench_lan_auth|2 64 4"
  "bench_logic|5000 6000 10000 20"
  "bench_login_burst|2 400"
  "bench_modbus_rtu|--rounds=4 --cycles=10"
  "bench_modbus_tcp|--slaves=4 --blocks=10 --rounds=4 --seconds=1"
  "bench_mqtt_control|1000 2 3"
  "bench_peak|200 50 200"
  "bench_project_backup|64 2"
  "bench_records|--rounds=6 --reads=3"
  "bench_rest_stream|2000 2 5 3"
  "bench_stream_age|--seconds=5 --repeat=2"
  "bench_stream_fanout|--sizes=10000x100 --seconds=3 --repeat=2"
)

# selected NAME [WORD...]: no words select every benchmark.
selected() {
  local name="$1"; shift
  [ $# -eq 0 ] && return 0
  for word in "$@"; do [[ "$name" == *"$word"* ]] && return 0; done
  return 1
}

# Every program in bench/ must be listed above, so none is skipped unseen.
for src in bench/bench_*.cpp; do
  name="$(basename "$src" .cpp)"
  printf '%s\n' "${benches[@]}" | grep -q "^$name|" || { echo "scripts/bench.sh does not list $name" >&2; exit 1; }
done

table="$(mktemp)"
trap 'rm -f "$table"' EXIT
printf 'benchmark\tsubject\tbaseline\tmin\tmedian\tmax\tgoal\tverdict\n' >"$table"
failed=0
for entry in "${benches[@]}"; do
  name="${entry%%|*}"
  args="${entry#*|}"
  selected "$name" "$@" || continue
  log="$logs/$name.log"
  echo "[bench] $name $args" >&2
  started=$SECONDS
  # shellcheck disable=SC2086  # the arguments are words
  (cd build && timeout "$per_bench_timeout" nice "./bench/$name" $args) >"$log" 2>&1
  code=$?
  echo "[bench] $name: exit $code after $((SECONDS - started)) s" >&2
  lines="$(grep -a '^summary	' "$log" | cut -f2-)"
  if [ -n "$lines" ]; then
    while IFS= read -r line; do printf '%s\t%s\n' "$name" "$line" >>"$table"; done <<<"$lines"
  fi
  if [ "$code" -ne 0 ]; then
    failed=1
    # A run that ended without a verdict of its own (a crash, a time-out,
    # missing tools) still gets its row.
    if ! grep -aq 'MISSED\|FAILED' <<<"$lines"; then
      printf '%s\t(run)\texit %s, see %s\t-\t-\t-\t-\tFAILED\n' "$name" "$code" "build/bench-logs/$name.log" >>"$table"
    fi
  elif [ -z "$lines" ]; then
    printf '%s\t(no summary line)\tsee %s\t-\t-\t-\tnone\t-\n' "$name" "build/bench-logs/$name.log" >>"$table"
  fi
done

column -t -s $'\t' "$table"
exit "$failed"
