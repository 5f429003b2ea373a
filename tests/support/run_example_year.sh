#!/usr/bin/env bash
# Runs the example's year as the README's command does (scripts/run-example.sh:
# halvovzo, then halvovcz, the glacier example left out), once for all tests
# that check that year's outputs.
#
#   bash run_example_year.sh <folder> <halvovzo> <halvovcz>
#
# Empties <folder>, runs the example there (its run folder <folder>/run, with
# output/ and output_topmodel/), keeps what the command printed in
# <folder>/command.log and its exit status in <folder>/command.status, prints
# the output again and exits with that status.
set -u
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
status=0
HALVO_GLACIER_EXAMPLE=none HALVOVZO=$2 HALVOVCZ=$3 HALVO_EXAMPLE_OUT=$folder/run \
  bash "$(dirname "$0")/../../scripts/run-example.sh" > "$folder/command.log" 2>&1 || status=$?
echo "$status" > "$folder/command.status"
cat "$folder/command.log"
exit "$status"
