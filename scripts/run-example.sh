#!/usr/bin/env bash
# Installs what the build needs, builds both programs in Release and runs the
# example basin examples/small_basin on a copy in out/small_basin/: first
# halvovzo (layered soil, small_basin.ctl, outputs in output/), then halvovcz
# (TOPMODEL soil with infiltration, small_basin_topmodel.ctl, outputs in
# output_topmodel/).
#
# Optional settings for tests and repeated runs:
#   HALVOVZO=<program>          run this program, skip installing and building
#   HALVOVCZ=<program>          the TOPMODEL program (default: next to HALVOVZO);
#                               HALVOVCZ=none skips its run
#   HALVO_EXAMPLE_OUT=<folder>  run the copy there instead of out/small_basin;
#                               the folder must be new or empty
set -euo pipefail
# A program or folder given by a relative path is taken from where the script
# was started, not from the folders it changes into.
case "${HALVOVZO:-}" in
  */*) HALVOVZO=$(realpath -m "$HALVOVZO") ;;
esac
case "${HALVOVCZ:-}" in
  */*) HALVOVCZ=$(realpath -m "$HALVOVCZ") ;;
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
topmodel_program=${HALVOVCZ:-$(dirname "$program")/halvovcz}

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
mkdir -p "$run_folder/output" "$run_folder/output_topmodel"

cd "$run_folder"
status=0
"$program" small_basin.ctl || status=$?
# Each program's diagnostics file next to its outputs.
[ -f Halvo_Diag.xml ] && mv Halvo_Diag.xml output/Halvo_Diag.xml
topmodel_status=skipped
if [ "$topmodel_program" != none ]; then
  topmodel_status=0
  "$topmodel_program" small_basin_topmodel.ctl || topmodel_status=$?
  [ -f Halvo_Diag.xml ] && mv Halvo_Diag.xml output_topmodel/Halvo_Diag.xml
fi
echo
echo "run folder:        $run_folder"
echo "halvovzo ended with exit status $status"
echo "  outputs:           $run_folder/output/"
echo "  diagnostics file:  $run_folder/output/Halvo_Diag.xml"
echo "halvovcz ended with exit status $topmodel_status"
echo "  outputs:           $run_folder/output_topmodel/"
echo "  diagnostics file:  $run_folder/output_topmodel/Halvo_Diag.xml"
if [ "$status" -eq 0 ] && [ "$topmodel_status" != skipped ]; then status=$topmodel_status; fi
exit "$status"
