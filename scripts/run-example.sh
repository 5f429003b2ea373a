#!/usr/bin/env bash
# Installs what the build needs, builds halvovzo in Release and runs the
# example basin examples/small_basin on a copy in out/small_basin/.
#
# Optional settings for tests and repeated runs:
#   HALVOVZO=<program>          run this program, skip installing and building
#   HALVO_EXAMPLE_OUT=<folder>  run the copy there instead of out/small_basin;
#                               the folder must be new or empty
set -euo pipefail
# A program or folder given by a relative path is taken from where the script
# was started, not from the folders it changes into.
case "${HALVOVZO:-}" in
  */*) HALVOVZO=$(realpath -m "$HALVOVZO") ;;
esac
if [ -n "${HALVO_EXAMPLE_OUT:-}" ]; then HALVO_EXAMPLE_OUT=$(realpath -m "$HALVO_EXAMPLE_OUT"); fi
cd "$(dirname "$0")/.."
root=$(pwd)

program=${HALVOVZO:-}
if [ -z "$program" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"${HALVO_JOBS:-4}"
  program="$root/build/app/halvovzo"
fi

if [ -n "${HALVO_EXAMPLE_OUT:-}" ]; then
  run_folder=$HALVO_EXAMPLE_OUT
  if [ -e "$run_folder" ] && [ -n "$(ls -A "$run_folder")" ]; then
    echo "run-example.sh: $run_folder is not empty; give a new or empty folder" >&2
    exit 1
  fi
else
  # The default run folder belongs to this script: start it afresh.
  run_folder=$root/out/small_basin
  rm -rf "$run_folder"
fi
mkdir -p "$run_folder"
cp "$root"/examples/small_basin/* "$run_folder"/
mkdir -p "$run_folder/output"

cd "$run_folder"
status=0
"$program" small_basin.ctl || status=$?
echo
echo "halvovzo ended with exit status $status"
echo "run folder:        $run_folder"
echo "outputs:           $run_folder/output/"
echo "diagnostics file:  $run_folder/Halvo_Diag.xml"
exit "$status"
