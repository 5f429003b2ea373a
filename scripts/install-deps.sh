#!/usr/bin/env bash
# Installs the Debian packages that building and testing halvo need.
# Idempotent: when every package is present, apt is not touched at all, so
# the script also works without network access. The fuzzing packages are
# optional: when they cannot be installed, only the fuzz pass is skipped.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libnetcdf-dev libnetcdf-c++4-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils  # xmllint: checks that the diagnostics file is well-formed
  giflib-tools   # gifbuild: an independent GIF encoder for the GIF reader's tests
  netcdf-bin     # ncdump: shows the layout of the netCDF files the model writes
  gdal-bin       # gdalinfo, gdal_translate: a GIS reader of the text grids the model writes
  python3-matplotlib  # scripts/plot-discharge.py draws the hydrograph
  python3-numpy  # tests/app/readme_facts.py: the documents' figures against a fresh run of the example
  python3-pandas python3-xarray python3-netcdf4  # the reference's recipes for reading the outputs (tested)
)

# clang with libFuzzer and the OpenMP runtime for clang: the fuzz targets of
# the input readers (scripts/fuzz.sh, the fuzz pass of scripts/test.sh).
fuzz_packages=(clang libfuzzer-14-dev libomp-dev)

missing_of() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      echo "$package"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_fuzz < <(missing_of "${fuzz_packages[@]}")

if [ "${#missing[@]}" -eq 0 ] && [ "${#missing_fuzz[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  run_as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq || echo "install-deps: apt-get update failed"
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "${#missing_fuzz[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing_fuzz[*]}"
  "${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing_fuzz[@]}" ||
    echo "install-deps: the fuzzing packages could not be installed; the fuzz pass will be skipped"
fi
