#!/usr/bin/env bash
# Installs the Debian packages that the tests need and that are missing.
# Safe to run again: packages already installed are left alone.
set -euo pipefail

packages=(
  giflib-tools  # gifbuild: an independent GIF encoder for the GIF reader's tests
  netcdf-bin    # ncdump: shows the layout of the netCDF files the model writes
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
