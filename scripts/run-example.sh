#!/usr/bin/env bash
# Installs what the build needs, builds both programs in Release (only them:
# the test suite and the fuzz targets are built by scripts/test.sh) and runs the
# example basin examples/small_basin on a copy in out/small_basin/: first
# halvovzo (layered soil, small_basin.ctl, outputs in output/), then halvovcz
# (TOPMODEL soil with infiltration, small_basin_topmodel.ctl, outputs in
# output_topmodel/); then halvovzo on the glacier example
# examples/glacier_basin (three years of two small glaciers, a few seconds) on
# a copy in out/small_basin/glacier_basin/, outputs in its output/.
#
# Optional settings for tests and repeated runs:
#   HALVOVZO=<program>          run this program, skip installing and building;
#                               HALVOVZO=none skips its runs (give HALVOVCZ)
#   HALVOVCZ=<program>          the TOPMODEL program (default: next to HALVOVZO);
#                               HALVOVCZ=none skips its run
#   HALVO_GLACIER_EXAMPLE=none  skip the glacier example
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
  cmake --build build -j"${HALVO_JOBS:-4}" --target halvovzo halvovcz
  program="$root/build/app/halvovzo"
fi
if [ "$program" = none ] && [ -z "${HALVOVCZ:-}" ]; then
  echo "run-example.sh: HALVOVZO=none needs the TOPMODEL program in HALVOVCZ" >&2
  exit 1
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
status=skipped
if [ "$program" != none ]; then
  status=0
  "$program" small_basin.ctl || status=$?
  # Each program's diagnostics file next to its outputs.
  [ -f Halvo_Diag.xml ] && mv Halvo_Diag.xml output/Halvo_Diag.xml
fi
topmodel_status=skipped
if [ "$topmodel_program" != none ]; then
  topmodel_status=0
  "$topmodel_program" small_basin_topmodel.ctl || topmodel_status=$?
  [ -f Halvo_Diag.xml ] && mv Halvo_Diag.xml output_topmodel/Halvo_Diag.xml
fi
glacier_status=skipped
if [ "${HALVO_GLACIER_EXAMPLE:-}" != none ] && [ "$program" != none ]; then
  glacier_folder=$run_folder/glacier_basin
  mkdir -p "$glacier_folder/output"
  cp "$root"/examples/glacier_basin/* "$glacier_folder"/
  glacier_status=0
  (cd "$glacier_folder" && "$program" glacier_basin.ctl) || glacier_status=$?
  [ -f "$glacier_folder/Halvo_Diag.xml" ] && mv "$glacier_folder/Halvo_Diag.xml" "$glacier_folder/output/"
fi
echo
echo "run folder:        $run_folder"
echo "halvovzo ended with exit status $status"
echo "  outputs:           $run_folder/output/"
echo "  diagnostics file:  $run_folder/output/Halvo_Diag.xml"
echo "halvovcz ended with exit status $topmodel_status"
echo "  outputs:           $run_folder/output_topmodel/"
echo "  diagnostics file:  $run_folder/output_topmodel/Halvo_Diag.xml"
if [ "$glacier_status" != skipped ]; then
  echo "halvovzo on the glacier example ended with exit status $glacier_status"
  echo "  outputs:           $glacier_folder/output/"
  echo "  diagnostics file:  $glacier_folder/output/Halvo_Diag.xml"
fi
# The first failure's status, 0 when every program that ran ended well.
exit_status=0
for each in "$status" "$topmodel_status" "$glacier_status"; do
  if [ "$exit_status" -eq 0 ] && [ "$each" != skipped ]; then exit_status=$each; fi
done
exit "$exit_status"
