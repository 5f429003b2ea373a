#!/usr/bin/env bash
# Builds the libFuzzer targets of the input readers with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer (build-fuzz/) and runs each for a given time.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# Default: 60 s for every target (tests/fuzz/<name>_fuzz.cpp). Each target
# starts from its seed corpus (tests/fuzz/corpus/<name>/) and its regression
# inputs (tests/fuzz/regressions/<name>/); the inputs it finds go to
# build-fuzz/corpus/<name>/, a crashing input to build-fuzz/findings/<name>/.
# HALVO_FUZZ_PARALLEL targets run at the same time (default 2), at nice level
# HALVO_FUZZ_NICE (default 19, so that the machine stays usable; CI runs them
# at 0). Exit status 1 when a target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
parallel=${HALVO_FUZZ_PARALLEL:-2}
niceness=${HALVO_FUZZ_NICE:-19}
jobs=${HALVO_JOBS:-2}

if ! command -v clang++ > /dev/null; then
  echo "fuzz.sh: clang++ not found (bash scripts/install-deps.sh installs it)" >&2
  exit 2
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" \
  -DHALVO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ > /dev/null

if [ "$#" -gt 0 ]; then
  targets=("$@")
  # Only the named targets are built (and the libraries their readers need).
  build_targets=()
  for name in "${targets[@]}"; do
    build_targets+=("halvo_fuzz_$name")
  done
else
  targets=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
  build_targets=(halvo_fuzz_targets)
fi
cmake --build build-fuzz -j"$jobs" --target "${build_targets[@]}"

run_target() {
  local name=$1
  local corpus=build-fuzz/corpus/$name
  local findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  local seeds=()
  for folder in tests/fuzz/corpus/"$name" tests/fuzz/regressions/"$name"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  # One thread: the readers' OpenMP loops would only compete with the
  # other target. A single allocation above 128 MB (a grid above about
  # 256 MB) fails as on a machine without that memory, so that a header
  # announcing a huge grid ends in the allocation failure's FATAL entry
  # (code 1) instead of filling the memory; the process as a whole may use
  # 2.5 GB. An input taking over 60 s counts as a hang.
  OMP_NUM_THREADS=1 OMP_WAIT_POLICY=PASSIVE \
  LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/leak_suppressions.txt \
  ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=128 \
  nice -n "$niceness" "build-fuzz/tests/fuzz/halvo_fuzz_$name" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -malloc_limit_mb=4096 \
    -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 > "build-fuzz/fuzz-$name.log" 2>&1
}

status=0
running=0
declare -A pids
for name in "${targets[@]}"; do
  if [ ! -x "build-fuzz/tests/fuzz/halvo_fuzz_$name" ]; then
    echo "fuzz.sh: no target $name" >&2
    status=1
    continue
  fi
  echo "fuzz.sh: running $name for ${seconds}s (log: build-fuzz/fuzz-$name.log)"
  run_target "$name" &
  pids[$name]=$!
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

for name in "${!pids[@]}"; do
  log=build-fuzz/fuzz-$name.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  # Reports of the sanitizers and of libFuzzer start their lines; the same
  # words elsewhere (the fuzzer's dictionary of strings it saw the reader
  # compare, e.g. "ERROR: ") are no finding.
  if grep -qE "^==[0-9]+== ?ERROR: |^SUMMARY: |deadly signal" "$log"; then
    echo "fuzz.sh: $name FOUND A FAULT; input and log: build-fuzz/findings/$name/, $log"
    status=1
  else
    echo "fuzz.sh: $name ran ${seconds}s, ${runs:-?} inputs, no finding"
  fi
done
exit "$status"
