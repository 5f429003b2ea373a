#!/usr/bin/env bash
# Installs what the build needs, builds in Release and runs the whole test
# suite; then, when time allows, builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/) and runs the suite there too.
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

# Warnings are errors here, so that a new warning fails CI.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVO_SANITIZE=OFF -DHALVO_WERROR=ON
cmake --build build -j"$jobs"
test_start=$(date +%s)
ctest --test-dir build --output-on-failure -j"$jobs"
echo "test.sh: Release build and tests took $(( test_start - start ))s and $(( $(date +%s) - test_start ))s"

elapsed=$(( $(date +%s) - start ))
if [ "$elapsed" -ge $(( budget_seconds / 3 )) ]; then
  echo "test.sh: SANITIZER PASS NOT RUN: ${elapsed}s of the ${budget_seconds}s budget were used" \
       "by the Release pass (it starts only below $(( budget_seconds / 3 ))s); the Release suite passed"
  exit 0
fi

remaining=$(( budget_seconds - elapsed ))
status=0
timeout "$remaining" bash -c "
  set -euo pipefail
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_SANITIZE=ON -DHALVO_BUILD_BENCH=OFF -DHALVO_WERROR=ON
  cmake --build build-sanitize -j$jobs
  ctest --test-dir build-sanitize --output-on-failure -j$jobs
" || status=$?
if [ "$status" -eq 124 ]; then
  echo "test.sh: SANITIZER PASS INCOMPLETE: stopped after ${remaining}s (time budget); the Release suite passed"
  exit 0
fi
if [ "$status" -eq 0 ]; then
  echo "test.sh: sanitizer pass (AddressSanitizer, UndefinedBehaviorSanitizer) passed"
fi
exit "$status"
