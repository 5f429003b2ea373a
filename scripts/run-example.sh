#!/usr/bin/env bash
# Installs what the build needs, builds halvovzo in Release and runs it.
# Outputs go to out/example/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"${HALVO_JOBS:-4}"

mkdir -p out/example
cd out/example
# No example basin yet: without a control file the program shows its usage
# and ends with status 2.
status=0
../../build/app/halvovzo || status=$?
echo
echo "halvovzo ended with exit status $status (2: usage shown, no control file given)"
echo "diagnostics file: out/example/Halvo_Diag.xml"
if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
  exit "$status"
fi
