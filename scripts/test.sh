#!/usr/bin/env bash
# Installs what the build needs, builds in Release and runs the whole test
# suite; then, when time allows, builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/) and runs the suite there too,
# and, when time still allows, runs the fuzz targets of the input readers
# briefly (build-fuzz/, scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
# The whole script stays well under 20 minutes: the sanitizer pass starts only
# while less than a third of this budget is used, and gets what is left.
budget_seconds=${HALVO_TEST_BUDGET_SECONDS:-1080}
if [ "${CI:-}" = "true" ]; then
  jobs=${HALVO_JOBS:-$(nproc)}
else
  jobs=${HALVO_JOBS:-4}
fi

# Tests that need a missing tool skip themselves, so a failed install does not
# stop the run (a missing build package stops the build anyway).
bash scripts/install-deps.sh || echo "install-deps.sh failed; tests that need its tools will be skipped"

# Warnings are errors here, so that a new warning fails CI. The Release build
# is a clean one, so it precompiles the common headers (HALVO_PCH); the
# sanitizer build below keeps the configuration developers use. The
# benchmark programs are built too when there are four cores or more; on
# fewer their compile time would push the run past its budget.
bench=ON
if [ "$(nproc)" -lt 4 ]; then
  bench=OFF
  echo "test.sh: benchmarks not built: $(nproc) cores (they are built from four)"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVO_SANITIZE=OFF -DHALVO_WERROR=ON -DHALVO_PCH=ON \
      -DHALVO_BUILD_BENCH="$bench"
cmake --build build -j"$jobs"
test_start=$(date +%s)
ctest --test-dir build --output-on-failure -j"$jobs"
echo "test.sh: Release build and tests took $(( test_start - start ))s and $(( $(date +%s) - test_start ))s"

elapsed=$(( $(date +%s) - start ))
status=0
if [ "$elapsed" -ge $(( budget_seconds / 3 )) ]; then
  echo "test.sh: SANITIZER PASS NOT RUN: ${elapsed}s of the ${budget_seconds}s budget were used" \
       "by the Release pass (it starts only below $(( budget_seconds / 3 ))s); the Release suite passed"
else
  remaining=$(( budget_seconds - elapsed ))
  timeout "$remaining" bash -c "
    set -euo pipefail
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_SANITIZE=ON -DHALVO_BUILD_BENCH=OFF -DHALVO_WERROR=ON
    cmake --build build-sanitize -j$jobs
    ctest --test-dir build-sanitize --output-on-failure -j$jobs
  " || status=$?
  if [ "$status" -eq 124 ]; then
    echo "test.sh: SANITIZER PASS INCOMPLETE: stopped after ${remaining}s (time budget); the Release suite passed"
    status=0
  elif [ "$status" -eq 0 ]; then
    echo "test.sh: sanitizer pass (AddressSanitizer, UndefinedBehaviorSanitizer) passed"
  else
    exit "$status"
  fi
fi

# Fuzz pass: the libFuzzer targets of the input readers (build-fuzz/, clang),
# each run for a few seconds from its corpus, so that a reader that breaks
# on a known input or on a near one shows at once. (The Release suite has
# already replayed every corpus and regression input without the fuzzer.) It
# needs clang with libFuzzer and starts only while the rest of the budget can
# hold the clang build and the runs (about ten minutes on two cores; the runs
# themselves stay under five minutes).
fuzz_seconds_per_target=${HALVO_FUZZ_SECONDS:-20}
fuzz_minimum_seconds=${HALVO_FUZZ_MINIMUM_SECONDS:-600}
elapsed=$(( $(date +%s) - start ))
remaining=$(( budget_seconds - elapsed ))
if ! command -v clang++ > /dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" > /dev/null; then
  echo "test.sh: FUZZ PASS NOT RUN: clang with libFuzzer is not installed"
elif [ "$remaining" -lt "$fuzz_minimum_seconds" ]; then
  echo "test.sh: FUZZ PASS NOT RUN: ${remaining}s of the ${budget_seconds}s budget are left" \
       "(it starts only with ${fuzz_minimum_seconds}s left); the corpora were replayed in the Release suite"
else
  # The netCDF target is left out here: a malformed classic-format header
  # that the netCDF library accepts makes the library itself crash when the
  # file is closed, within seconds of fuzzing, and no reader of ours can
  # prevent that. scripts/fuzz.sh still runs it when asked.
  fuzz_targets=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    [ "$name" = netcdf ] || fuzz_targets+=("$name")
  done
  fuzz_status=0
  HALVO_JOBS=$jobs timeout "$remaining" bash scripts/fuzz.sh "$fuzz_seconds_per_target" "${fuzz_targets[@]}" || fuzz_status=$?
  if [ "$fuzz_status" -eq 124 ]; then
    echo "test.sh: FUZZ PASS INCOMPLETE: stopped after ${remaining}s (time budget)"
  elif [ "$fuzz_status" -eq 0 ]; then
    echo "test.sh: fuzz pass (${fuzz_seconds_per_target}s per target) found nothing"
  else
    echo "test.sh: FUZZ PASS FAILED: see build-fuzz/fuzz-<target>.log and build-fuzz/findings/"
    status=$fuzz_status
  fi
fi
exit "$status"
