#!/usr/bin/env bash
# Shows every clash of file-level names among the test files of a test
# program at once. The test programs compile their files in batches, several
# files to one translation unit, and which files share a batch changes as
# files come and go (tests/CMakeLists.txt): two files that declare the same
# helper name compile today and fail once a new file puts them in one batch.
# This configures the test programs with one batch per program (every file of
# a program in one unit) into <folder> and has the compiler check each unit
# without generating code (-fsyntax-only), two units at a time or
# HALVO_JOBS. It builds nothing else.
#
#   bash scripts/check-test-names.sh [folder]   (default: build-test-names/)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build-test-names}
jobs=${HALVO_JOBS:-2}
mkdir -p "$folder"
cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DHALVO_UNITY_TESTS=ON -DHALVO_UNITY_BATCH_SIZE=0 \
      -DHALVO_PCH=OFF -DHALVO_BUILD_BENCH=OFF -DHALVO_WERROR=ON -DHALVO_SANITIZE=OFF > "$folder/configure.log" 2>&1 || {
  cat "$folder/configure.log"
  echo "check-test-names.sh: the configure failed"
  exit 1
}
# Each unit checked with -fsyntax-only; its errors printed after it ended.
python3 - "$folder/compile_commands.json" "$jobs" <<'PY'
import concurrent.futures
import json
import shlex
import subprocess
import sys

units = []
for entry in json.load(open(sys.argv[1])):
    if "/Unity/unity_" in entry["file"]:
        words = shlex.split(entry["command"])
        if "-o" in words:  # the check writes nothing
            at = words.index("-o")
            del words[at:at + 2]
        units.append((entry["file"].split("/CMakeFiles/")[-1].split(".dir/")[0],
                      entry["directory"], words + ["-fsyntax-only"]))
if not units:
    sys.exit("check-test-names.sh: no unity sources of the test programs in the build folder")


def check(unit):
    name, folder, command = unit
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    return name, result.returncode, result.stderr


failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=int(sys.argv[2])) as pool:
    for name, code, errors in pool.map(check, units):
        if code != 0:
            failed.append(name)
            print(f"--- {name}: its files do not compile as one unit:\n{errors}", flush=True)
if failed:
    print("check-test-names.sh: TEST FILES OF ONE PROGRAM DECLARE THE SAME NAME (above) in "
          + ", ".join(failed) + "; rename them as tests/CMakeLists.txt says")
    sys.exit(1)
print(f"check-test-names.sh: the files of each of the {len(units)} test programs compile as one unit")
PY
