#!/usr/bin/env bash
# Installs what the build needs, then runs three passes, every one of them
# every time:
#   1. Release: builds in Release (build/) and runs the whole test suite;
#   2. sanitizers: builds again with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-sanitize/) and runs the whole suite
#      there;
#   3. fuzzing: builds the libFuzzer targets of the input readers with clang
#      (build-fuzz/, scripts/fuzz.sh) and runs each briefly from its corpus.
# A failing pass does not stop the later ones; the exit status is that of the
# first pass that failed (0 when all passed).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
jobs=${HALVO_JOBS:-$(nproc)}

# Tests that need a missing tool skip themselves, so a failed install does not
# stop the run (a missing build package stops the build anyway).
bash scripts/install-deps.sh || echo "install-deps.sh failed; tests that need its tools will be skipped"

status=0
failed_passes=()
record() {  # pass name, its exit status
  if [ "$2" -ne 0 ]; then
    failed_passes+=("$1")
    [ "$status" -ne 0 ] || status=$2
  fi
}

seconds_since() { echo $(( $(date +%s) - $1 )); }

# Builds a folder, keeping the compiler's output in <folder>/build-output.log
# as well; when the build fails, says so once more after that output, and the
# script's end repeats its first errors, so that a log cut to its last lines
# still shows them.
failed_builds=()
build_or_say() {  # build folder
  local build_status=0 build_start
  build_start=$(date +%s)
  mkdir -p "$1"
  cmake --build "$1" -j"$jobs" 2>&1 | tee "$1/build-output.log" || build_status=$?
  if [ "$build_status" -eq 0 ]; then
    echo "test.sh: built $1/ in $(seconds_since "$build_start")s"
    return 0
  fi
  failed_builds+=("$1")
  echo "test.sh: THE BUILD IN $1/ FAILED; its tests were not run"
  return "$build_status"
}

# Warnings are errors in every pass, so that a new warning fails CI. Clean
# builds precompile the common headers (HALVO_PCH). The benchmark programs
# are built in the Release pass when there are four cores or more; on fewer
# their compile time is better spent on the other passes.
bench=ON
if [ "$(nproc)" -lt 4 ]; then
  bench=OFF
  echo "test.sh: benchmarks not built: $(nproc) cores (they are built from four)"
fi

# Pass 1: Release. First the test files' names: every test program's files
# must compile as one unit (scripts/check-test-names.sh, a compiler check
# without a build), so that a clash of two files' helper names shows at once,
# not when a new file happens to put them into one batch.
pass_start=$(date +%s)
release_status=0
HALVO_JOBS=$jobs bash scripts/check-test-names.sh build-test-names || release_status=$?
# The steps are chained with &&: inside a subshell whose status is tested,
# set -e is ignored, and a failed build must not go on to the tests.
rm -f build/Testing/Temporary/LastTestsFailed.log
{
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVO_SANITIZE=OFF -DHALVO_WERROR=ON -DHALVO_PCH=ON \
        -DHALVO_BUILD_BENCH="$bench" &&
  build_or_say build &&
  ctest --test-dir build --output-on-failure -j"$jobs"
} || { status_of_build=$?; [ "$release_status" -ne 0 ] || release_status=$status_of_build; }
record Release "$release_status"
echo "test.sh: Release pass $([ "$release_status" -eq 0 ] && echo passed || echo FAILED) in $(seconds_since "$pass_start")s"

# Pass 2: AddressSanitizer and UndefinedBehaviorSanitizer. Optimised, with
# line tables only: the reports still name file and line, and the build and
# the suite take a fraction of a full debug build's time.
# Tests that compute the layered-soil example's whole year again only for
# its numbers are left to the Release pass: under the sanitizers each takes
# four to five minutes, and on two cores together they took a third of the
# pass. They are the SoilWaterYear tests (the balance of every cell in every
# step to 1e-4 mm), the hourly soil steps with one and four threads and the
# dry-weather recession without irrigation and the example's year split in
# two halves. The example's year of both programs still runs whole under the
# sanitizers, once (ExampleYear.RunHalvovzo and ExampleYear.RunHalvovcz, side
# by side, the README's command), and the tests of
# the suite ExampleYear check it there as in the Release pass; the README's
# command as written, which runs the same year of both programs once more,
# one after the other, runs in the Release pass only (ReadmeCommand); the tile
# drains and the layered snow pack run in the soil column's own tests.
# The tests that run a set-up with one and with four threads and compare the
# outputs byte for byte check the optimised build's parallel loops: under the
# sanitizers they would run every set-up twice more slowly for nothing the
# other runs of the same sub-models do not show. The same holds for the
# end-to-end suites that check the numbers a run of the example computes with
# other settings (value sweeps, valid set-ups, station values at their
# extremes, routing, sealing, groundwater, meteorological inputs and
# corrections, river exchange, the lake's storm,
# surface routing, tracers, snow steps, irrigation, pumping, point series,
# continued runs, the valley's and the lake's river cells under other
# weather and irrigation claims, a storm after a dry month split around it), and the run of
# bench/resolution_cost.py at finer
# resolutions, which keeps the script in step with the example's control
# files: the code they run runs under the sanitizers in the
# example's whole year and in the sub-models' own tests. All of them run in
# the Release pass only, where every one of them runs; the sanitizer pass
# keeps the unit tests, the whole year, and the runs on bad, stored or cut-off
# input (refusals, start states, chained end states, abnormal ends).
release_only='^(SoilWaterYear\.|UnsaturatedZoneEndToEnd\.HourlySoilStepsAreTheSameWithOneAndFourThreads$|ExampleBasinRecession\.WithoutIrrigationTheOutletRecedesOnDrySummerDays$|ExampleYearSplit\.|ExampleStormSplit\.|HourlySplit\.Halvovzo(SplitAtADaysStart|In3HourSteps)|HourlySplit\.HalvovczSplit|ExampleRiverCells\.|.*(OneAndFourThreads|WithFourThreads|OneThreadGivesTheSame)|BothPrograms/ValueRangeSweep\.|ValidSetupsEndToEnd\.|StationExtremesEndToEnd\.|RoutingEndToEnd\.|ContinuedRunTest\.|ContinuedTime\.AStateContinuedOnAnotherDayThanTheNextSaysSoAndCarriesNoSums$|SiltingUpEndToEnd\.|GroundwaterEndToEnd\.|MeteoInputsEndToEnd\.|ForcingCorrectionsEndToEnd\.|RiverExchangeEndToEnd\.|LakeBalance\.|SurfaceRoutingEndToEnd\.|TracerExampleEndToEnd\.|SnowStepEndToEnd\.|IrrigationEndToEnd\.|PumpingEndToEnd\.|PointSeriesEndToEnd\.|BenchScripts\.|ReadmeCommand\.)'
pass_start=$(date +%s)
sanitize_status=0
rm -f build-sanitize/Testing/Temporary/LastTestsFailed.log
{
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DHALVO_SANITIZE=ON \
        -DHALVO_BUILD_BENCH=OFF -DHALVO_WERROR=ON -DHALVO_PCH=ON &&
  build_or_say build-sanitize &&
  echo "test.sh: left to the Release pass: the tests matching $release_only" &&
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -E "$release_only"
} || sanitize_status=$?
record sanitizers "$sanitize_status"
echo "test.sh: sanitizer pass (AddressSanitizer, UndefinedBehaviorSanitizer)" \
     "$([ "$sanitize_status" -eq 0 ] && echo passed || echo FAILED) in $(seconds_since "$pass_start")s"

# Pass 3: the libFuzzer targets of the input readers, each run for a few
# seconds from its corpus at normal priority, so that a reader that breaks on
# a known input or on a near one shows at once. (The Release suite has
# already replayed every corpus and regression input without the fuzzer.)
# The netCDF target is left out here: a malformed classic-format header that
# the netCDF library accepts makes the library itself crash when the file is
# closed, within seconds of fuzzing, and no reader of ours can prevent that.
# scripts/fuzz.sh still runs it when asked.
pass_start=$(date +%s)
fuzz_status=0
fuzz_seconds_per_target=${HALVO_FUZZ_SECONDS:-20}
if ! command -v clang++ > /dev/null ||
   ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" > /dev/null; then
  echo "test.sh: FUZZ PASS FAILED: clang with libFuzzer is not installed (scripts/install-deps.sh installs it)"
  fuzz_status=1
else
  fuzz_targets=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    [ "$name" = netcdf ] || fuzz_targets+=("$name")
  done
  HALVO_JOBS=$jobs HALVO_FUZZ_NICE=0 HALVO_FUZZ_PARALLEL=$jobs \
    bash scripts/fuzz.sh "$fuzz_seconds_per_target" "${fuzz_targets[@]}" || fuzz_status=$?
  if [ "$fuzz_status" -ne 0 ]; then
    echo "test.sh: see build-fuzz/fuzz-<target>.log and build-fuzz/findings/"
  fi
fi
record fuzzing "$fuzz_status"
echo "test.sh: fuzz pass (${fuzz_seconds_per_target}s per target)" \
     "$([ "$fuzz_status" -eq 0 ] && echo "found nothing" || echo FAILED) in $(seconds_since "$pass_start")s"

if [ "$status" -eq 0 ]; then
  echo "test.sh: all three passes passed in $(seconds_since "$start")s"
else
  # The failed tests again at the end, where a log cut to its last lines
  # still shows them.
  for dir in "${failed_builds[@]}"; do
    echo "test.sh: the build in $dir/ failed; its first error lines:"
    grep -m 5 -E 'error|Error' "$dir/build-output.log" | sed 's/^/test.sh:   /' || true
  done
  for dir in build build-sanitize; do
    failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$failed_list" ]; then
      echo "test.sh: tests that failed in $dir/:"
      sed 's/^/test.sh:   /' "$failed_list"
    fi
  done
  echo "test.sh: FAILED passes: ${failed_passes[*]} (after $(seconds_since "$start")s)"
fi
exit "$status"
