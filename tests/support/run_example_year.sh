#!/usr/bin/env bash
# Runs the example's year of one program as the README's command does
# (scripts/run-example.sh, the glacier example left out), once for all tests
# that check that year's outputs. The two programs' years are two such runs,
# side by side.
#
#   bash run_example_year.sh <folder> <halvovzo> <halvovcz> <halvovzo|halvovcz>
#
# Empties <folder>, runs the example there with the program named last (its
# run folder <folder>/run, with output/ and output_topmodel/), keeps what the
# command printed in <folder>/command.log and its exit status in
# <folder>/command.status, prints the output again and exits with that status.
set -u
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
case "$4" in
  halvovzo) programs=(HALVOVZO="$2" HALVOVCZ=none) ;;
  halvovcz) programs=(HALVOVZO=none HALVOVCZ="$3") ;;
  *) echo "run_example_year.sh: the program to run is halvovzo or halvovcz, not '$4'" >&2; exit 2 ;;
esac
status=0
env HALVO_GLACIER_EXAMPLE=none "${programs[@]}" HALVO_EXAMPLE_OUT="$folder/run" \
  bash "$(dirname "$0")/../../scripts/run-example.sh" > "$folder/command.log" 2>&1 || status=$?
echo "$status" > "$folder/command.status"
cat "$folder/command.log"
exit "$status"
