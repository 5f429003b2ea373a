#!/usr/bin/env bash
# One thread against the default number of threads (one per core), on an idle
# machine and on a busy one.
#
# Runs halvovzo (small_basin.ctl) and halvovcz (small_basin_topmodel.ctl) on
# two basins:
#   - the example basin examples/small_basin as it is (100 m cells, 2003 in
#     daily steps),
#   - the example resampled to 10 m cells (about 340,000 cells, by
#     make_basin of bench/resolution_cost.py) for the first week of January
#     in daily steps.
# Each program runs on each basin with OMP_NUM_THREADS=1 and then with the
# default (OMP_NUM_THREADS, OMP_WAIT_POLICY, OMP_PROC_BIND, OMP_SCHEDULE and
# GOMP_SPINCOUNT unset), first on the machine as it is, then while one busy
# process per core (`yes > /dev/null`, started and stopped by this script)
# runs beside it. Prints per run the wall seconds of both, their ratio
# (default / one thread; below 1 the default is faster) and whether the
# outputs of the two are byte for byte the same (any file that differs is
# listed after the table).
#
# "idle" is the machine as found: on a shared machine other work runs beside
# it too, so the table gives the 1-minute load average at the start of each
# pair of runs (in the busy rows it includes the script's own busy
# processes). About 8 minutes on 8 cores for each run of the pairs.
#
# A core of a shared or virtual machine changes speed from minute to minute:
# with HALVO_BENCH_REPEAT=N each pair runs N times in turn (one thread, then
# the default), and the fastest run of each counts, which is the one least
# slowed by other work. The outputs of every pair are compared.
#
#   HALVO_BENCH_REPEAT=<N>             runs of each pair (default 1)
#   HALVO_BENCH_BUILD=<build folder>   a Release build holding app/halvovzo and
#                                      app/halvovcz (default: build, where the
#                                      two are built in Release with HALVO_JOBS
#                                      jobs, default 3, when they are missing)
set -euo pipefail
# A build folder given by a relative path is taken from where the script was
# started.
if [ -n "${HALVO_BENCH_BUILD:-}" ]; then HALVO_BENCH_BUILD=$(realpath -m "$HALVO_BENCH_BUILD"); fi
cd "$(dirname "$0")/.."
root=$(pwd)
build=${HALVO_BENCH_BUILD:-$root/build}
name=threads-on-a-busy-machine.sh
fine_cell=10  # [m] cell size of the large basin
days=7        # daily steps of the large basin
repeat=${HALVO_BENCH_REPEAT:-1}  # runs of each program and thread count
if ! [[ "$repeat" =~ ^[1-9][0-9]*$ ]]; then
  echo "$name: HALVO_BENCH_REPEAT must be a whole number from 1" >&2
  exit 1
fi

if [ ! -x "$build/app/halvovzo" ] || [ ! -x "$build/app/halvovcz" ]; then
  if [ -n "${HALVO_BENCH_BUILD:-}" ]; then
    echo "$name: $build/app/halvovzo or halvovcz not found; build them in Release first" >&2
    exit 1
  fi
  if [ ! -e "$build/CMakeCache.txt" ]; then
    echo "$name: building both programs in Release in $build" >&2
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
  fi
fi
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "$name: $build is not a Release build; give one in HALVO_BENCH_BUILD" >&2
  exit 1
fi
if [ ! -x "$build/app/halvovzo" ] || [ ! -x "$build/app/halvovcz" ]; then
  cmake --build "$build" -j"${HALVO_JOBS:-3}" --target halvovzo halvovcz >&2
fi

work=$(mktemp -d)
busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores=$(nproc)

# The two basins; prints the active cells of each (zone grid not no-data).
mkdir -p "$work/example"
cp "$root"/examples/small_basin/* "$work/example"/
mkdir -p "$work/example/output" "$work/example/output_topmodel"
read -r example_cells fine_cells < <(python3 - "$root/bench" "$work" "$fine_cell" "$days" <<'PY'
import os
import re
import sys

bench, work, cell, days = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, bench)
from resolution_cost import EXAMPLE, make_basin, read_grid  # noqa: E402


def end_after(path, days):
    """Ends the run of a January control file after `days` days."""
    with open(path) as f:
        lines = f.read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip().startswith("[model_time]"))
    items = [i for i in range(start + 1, len(lines))
             if lines[i].strip() and not lines[i].strip().startswith("#")]
    end_day = items[5]  # start hour, day, month, year, end hour, end day
    lines[end_day] = re.sub(r"^\s*\d+", str(days), lines[end_day])
    with open(path, "w") as f:
        f.write("\n".join(lines))


header, zones = read_grid(os.path.join(EXAMPLE, "zone.asc"))
nodata = float(header["nodata_value"])
example_cells = sum(1 for row in zones for v in row if v != nodata)
folder = os.path.join(work, "fine")
fine_cells = make_basin(folder, cell, EXAMPLE)
for name in os.listdir(folder):
    if name.endswith(".ctl"):
        end_after(os.path.join(folder, name), days)
print(example_cells, fine_cells)
PY
)

load() { cut -d' ' -f1 /proc/loadavg; }

# The smaller of two wall times; the first may be empty.
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a == "" || b + 0 < a + 0) ? b : a }'; }

# Runs a program in a basin folder with the environment given before it
# (VAR=value ..., or nothing for the default); prints its wall seconds.
# The program's outputs stay in the folder's output folder.
timed_run() {
  local folder=$1 program=$2 control=$3 log=$4
  shift 4
  local start end status=0
  start=$(date +%s.%N)
  (cd "$folder" && env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u OMP_PROC_BIND \
     -u OMP_SCHEDULE -u GOMP_SPINCOUNT "$@" "$build/app/$program" "$control") \
     >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  if [ "$status" -ne 0 ]; then
    echo "$name: $program $control in $folder ended with $status; its last lines:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

rows=()
differences=()
# Runs one program on one basin with one thread and with the default threads,
# $repeat times in turn; the fastest run of each counts.
compare() {
  local basin=$1 label=$2 program=$3 control=$4 outputs=$5 state=$6
  local folder=$work/$basin at one= default= same=identical run seconds
  at=$(load)
  for run in $(seq "$repeat"); do
    echo "  $label, $program, $state: one thread ($run of $repeat) ..." >&2
    seconds=$(timed_run "$folder" "$program" "$control" "$work/$basin-$program-$state-1.log" OMP_NUM_THREADS=1)
    one=$(fastest "$one" "$seconds")
    mv "$folder/$outputs" "$folder/$outputs.one"
    mkdir "$folder/$outputs"
    echo "  $label, $program, $state: default threads ($run of $repeat) ..." >&2
    seconds=$(timed_run "$folder" "$program" "$control" "$work/$basin-$program-$state-default.log")
    default=$(fastest "$default" "$seconds")
    if ! (cd "$folder" && diff -rq "$outputs.one" "$outputs") >"$work/diff" 2>&1; then
      same=DIFFER
      differences+=("$label, $program, $state, run $run: outputs of one thread and the default differ:")
      while IFS= read -r line; do differences+=("  $line"); done <"$work/diff"
    fi
    rm -rf "${folder:?}/$outputs.one" "${folder:?}/$outputs"
    mkdir "$folder/$outputs"
  done
  rows+=("$(awk -v b="$label" -v p="$program" -v m="$state" -v l="$at" -v o="$one" -v d="$default" \
    -v s="$same" 'BEGIN { printf "%-24s %-9s %-5s %5.1f %9.1f %9.1f %7.2f  %s", b, p, m, l, o, d, d / o, s }')")
}

run_all() {
  local state=$1
  compare example "example, $example_cells cells" halvovzo small_basin.ctl output "$state"
  compare example "example, $example_cells cells" halvovcz small_basin_topmodel.ctl output_topmodel "$state"
  compare fine "${fine_cell} m, $fine_cells cells" halvovzo small_basin.ctl output "$state"
  compare fine "${fine_cell} m, $fine_cells cells" halvovcz small_basin_topmodel.ctl output_topmodel "$state"
}

echo "$cores cores; example: 2003, 365 daily steps; ${fine_cell} m basin: $days daily steps;" \
  "$repeat run(s) of each" >&2
run_all idle
for _ in $(seq "$cores"); do
  # The time limit stops a busy process even if this script is killed
  # without a chance to stop it.
  timeout 7200 yes >/dev/null &
  busy+=($!)
done
run_all busy
stop_busy

echo
echo "Wall seconds with one thread and with the default threads ($cores cores), the fastest"
echo "of $repeat run(s) of each;"
echo "busy: one busy process per core beside the run; load: 1-minute load average;"
echo "ratio: default / 1 thread (below 1 the default is faster)"
printf '%-24s %-9s %-5s %5s %9s %9s %7s  %s\n' basin program state load "1 thread" default ratio outputs
for row in "${rows[@]}"; do echo "$row"; done
if [ "${#differences[@]}" -gt 0 ]; then
  echo
  for line in "${differences[@]}"; do echo "$line"; done
fi
