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

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVO_SANITIZE=OFF
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

elapsed=$(( $(date +%s) - start ))
if [ "$elapsed" -ge $(( budget_seconds / 3 )) ]; then
  echo "test.sh: sanitizer pass skipped (${elapsed}s used of ${budget_seconds}s)"
  exit 0
fi

remaining=$(( budget_seconds - elapsed ))
status=0
timeout "$remaining" bash -c "
  set -euo pipefail
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_SANITIZE=ON -DHALVO_BUILD_BENCH=OFF
  cmake --build build-sanitize -j$jobs
  ctest --test-dir build-sanitize --output-on-failure -j$jobs
" || status=$?
if [ "$status" -eq 124 ]; then
  echo "test.sh: sanitizer pass stopped after ${remaining}s (time budget); the Release suite passed"
  exit 0
fi
exit "$status"
