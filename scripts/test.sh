#!/usr/bin/env bash
# Installs what the build needs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Tests that need a missing tool skip themselves, so a failed install does not stop the run.
bash scripts/install-deps.sh || echo "install-deps.sh failed; tests that need its tools will be skipped"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
