#!/usr/bin/env bash
# Runs the example basin with both programs and stores their outputs as the
# reference outputs that the test suite compares every run of the example
# with (tests/data/reference/small_basin/ for halvovzo,
# tests/data/reference/small_basin_topmodel/ for halvovcz), and redraws the
# README's picture of the outlet's discharge from the same run
# (docs/example_discharge_3.png, by scripts/plot-discharge.py). Run it when a
# change alters the example's results on purpose, look at `git diff --stat`
# of those folders, and commit the new references with the change, saying
# why they changed (with the picture).
#
#   HALVOVZO=<program>   use this program (default: build/app/halvovzo, built
#                        by scripts/test.sh or scripts/run-example.sh); the
#                        halvovcz next to it runs the TOPMODEL control file
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
program=${HALVOVZO:-$root/build/app/halvovzo}
if [ ! -x "$program" ]; then
  echo "update-references.sh: $program not found; build first (bash scripts/test.sh)" >&2
  exit 1
fi

# Two passive threads, as the reference test runs the example: the outputs are
# the same for any thread count, and a busy-waiting team crawls on a loaded
# machine.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2} OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-PASSIVE}

run_folder=$(mktemp -d)
trap 'rm -rf "$run_folder"' EXIT
HALVO_GLACIER_EXAMPLE=none HALVOVZO=$program HALVO_EXAMPLE_OUT=$run_folder/run bash scripts/run-example.sh >"$run_folder/log" 2>&1 || {
  tail -20 "$run_folder/log" >&2
  echo "update-references.sh: the example run failed; references unchanged" >&2
  exit 1
}

# The diagnostics files hold the run folder and times, not results.
for pair in output:small_basin output_topmodel:small_basin_topmodel; do
  reference=$root/tests/data/reference/${pair#*:}
  rm -rf "$reference"
  mkdir -p "$reference"
  cp "$run_folder"/run/"${pair%%:*}"/* "$reference"/
  rm -f "$reference"/Halvo_Diag.xml
  echo "reference outputs written to $reference ($(ls "$reference" | wc -l) files)"
done

# The README's picture, drawn from this run as scripts/plot-discharge.py draws
# it after the example (its title and fit box are also text in the file,
# which the documents' facts check compares with a fresh run's fit).
/usr/bin/python3 "$root/scripts/plot-discharge.py" "$run_folder/run" 3 \
  --output "$root/docs/example_discharge_3.png" >"$run_folder/plot.log" 2>&1 || {
  cat "$run_folder/plot.log" >&2
  echo "update-references.sh: the picture could not be drawn (python3-matplotlib: bash scripts/install-deps.sh)" >&2
  exit 1
}
echo "picture redrawn: $root/docs/example_discharge_3.png"
