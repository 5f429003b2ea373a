#!/usr/bin/env bash
# Inverse distance to a power: the model's interpolation step against
# gdal_grid on the same stations and cells (50 stations, power 2, no search
# radius). Prints nanoseconds per cell of both with one thread and with all
# threads, their ratio (model / gdal_grid), and the largest relative
# difference of the two grids over the cells farther than 1 m from every
# station.
#
# gdal_grid has two paths for this case: by default a single-precision one
# (SSE/AVX, values rounded to float), and with GDAL_USE_AVX=NO and
# GDAL_USE_SSE=NO a double-precision one. The model computes in double
# precision; both paths are timed, and the grids are compared with both
# (the single-precision one can only agree to about 1e-7 of the values'
# range).
#
# gdal_grid is timed as a whole program; its per-cell figure is the
# difference between a 3000 x 3000 and a 1000 x 1000 grid over the same
# extent, which takes out start-up, reading and the fixed part of writing.
# The model's figure is its fastest interpolation step on 1000 x 1000 cells.
#
#   HALVO_BENCH_BUILD=<build folder>   a Release build (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${HALVO_BENCH_BUILD:-$root/build}
tool=$build/bench/idw_grid_tool
if [ ! -x "$tool" ]; then
  echo "idw_versus_gdal.sh: $tool not found; build in Release first" >&2
  exit 1
fi
command -v gdal_grid >/dev/null || { echo "idw_versus_gdal.sh: gdal_grid not found (apt-get install gdal-bin)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
extent=100000   # [m] side of the square
stations=50
power=2
all=$(nproc)

"$tool" stations "$work/stations.csv" "$stations" "$extent" 11
cat >"$work/stations.vrt" <<VRT
<OGRVRTDataSource>
  <OGRVRTLayer name="stations">
    <SrcDataSource>$work/stations.csv</SrcDataSource>
    <SrcLayer>stations</SrcLayer>
    <GeometryType>wkbPoint25D</GeometryType>
    <GeometryField encoding="PointFromColumns" x="x" y="y" z="value"/>
  </OGRVRTLayer>
</OGRVRTDataSource>
VRT

double_path=(--config GDAL_USE_AVX NO --config GDAL_USE_SSE NO)

# Nanoseconds of the fastest of three gdal_grid runs on n x n cells with the
# given GDAL_NUM_THREADS, writing gdal_<n><suffix>.bin; further arguments go
# to gdal_grid.
gdal_nanoseconds() {
  local n=$1 threads=$2 suffix=$3 best=""
  shift 3
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    GDAL_NUM_THREADS=$threads gdal_grid -q "$@" -a "invdist:power=$power:smoothing=0" \
      -txe 0 "$extent" -tye 0 "$extent" -outsize "$n" "$n" -ot Float64 -of ENVI \
      -l stations "$work/stations.vrt" "$work/gdal_$n$suffix.bin" >/dev/null
    end=$(date +%s%N)
    local t=$(( end - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

# gdal_grid only warns when it finds no points; make sure it found them.
gdal_grid -q -a "invdist:power=$power:smoothing=0" -txe 0 "$extent" -tye 0 "$extent" \
  -outsize 10 10 -ot Float64 -of ENVI -l stations "$work/stations.vrt" "$work/check.bin" 2>"$work/check.log"
if [ -s "$work/check.log" ]; then
  cat "$work/check.log" >&2
  echo "idw_versus_gdal.sh: gdal_grid did not read the stations" >&2
  exit 1
fi

# Nanoseconds per cell of gdal_grid: the difference of 3000 x 3000 and
# 1000 x 1000 cells.
gdal_per_cell() {
  local threads=$1 suffix=$2 small large
  shift 2
  small=$(gdal_nanoseconds 1000 "$threads" "$suffix" "$@")
  large=$(gdal_nanoseconds 3000 "$threads" "$suffix" "$@")
  awk -v a="$small" -v b="$large" 'BEGIN { printf "%.2f", (b - a) / (9e6 - 1e6) }'
}

printf '%-8s %14s %22s %7s %22s %7s\n' threads "model ns/cell" "gdal_grid ns/cell" ratio \
  "gdal_grid double path" ratio
for threads in 1 "$all"; do
  gdal_threads=$threads
  [ "$threads" = "$all" ] && gdal_threads=ALL_CPUS
  gdal=$(gdal_per_cell "$gdal_threads" "")
  gdal_double=$(gdal_per_cell "$gdal_threads" _double "${double_path[@]}")
  model=$("$tool" run "$work/stations.csv" 1000 1000 $(( extent / 1000 )) "$power" "$threads" 5 | awk '/ns_per_cell/ { print $2 }')
  ratio=$(awk -v m="$model" -v g="$gdal" 'BEGIN { printf "%.3f", m / g }')
  ratio_double=$(awk -v m="$model" -v g="$gdal_double" 'BEGIN { printf "%.3f", m / g }')
  printf '%-8s %14s %22s %7s %22s %7s\n' "$threads" "$model" "$gdal" "$ratio" "$gdal_double" "$ratio_double"
done

# gdal_grid writes north-up rows when its pixel height is negative.
north_first=0
if gdalinfo "$work/gdal_1000.bin" | grep -q "Pixel Size = ([0-9.e+-]*,-"; then north_first=1; fi
for suffix in _double ""; do
  label="gdal_grid's double-precision path"
  [ -z "$suffix" ] && label="gdal_grid's default single-precision path"
  "$tool" run "$work/stations.csv" 1000 1000 $(( extent / 1000 )) "$power" 1 1 "$work/gdal_1000$suffix.bin" "$north_first" |
    awk -v label="$label" '/max_relative_difference/ { print "largest difference to " label ": " $2 " relative, " $7 " absolute, over " $4 " cells" }'
done
