#!/usr/bin/env bash
# Installs the Debian packages that building and testing halvo need.
# Idempotent: when every package is present, apt is not touched at all, so
# the script also works without network access.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libnetcdf-dev libnetcdf-c++4-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils  # xmllint: checks that the diagnostics file is well-formed
  giflib-tools   # gifbuild: an independent GIF encoder for the GIF reader's tests
  netcdf-bin     # ncdump: shows the layout of the netCDF files the model writes
  gdal-bin       # gdalinfo, gdal_translate: a GIS reader of the text grids the model writes
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  run_as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
