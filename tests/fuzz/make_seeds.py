#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
from the example basin and small hand-made inputs like the tests' fixtures.
Run it again after the example's formats change; the seeds are kept small so
that replaying them costs seconds."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(ROOT, "examples", "small_basin")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")


def example(name):
    with open(os.path.join(EXAMPLE, name), "rb") as f:
        return f.read()


def head(data, lines):
    return b"".join(data.splitlines(keepends=True)[:lines])


def section(control, name):
    """The lines of a control file's section from its head to the next head."""
    lines = control.splitlines(keepends=True)
    start = next(i for i, l in enumerate(lines) if l.startswith(b"[" + name + b"]"))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(b"[")), len(lines))
    return b"".join(lines[start:end])


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def small_text_grid(ncols=5, nrows=4, xll=3500000, yll=5200000, cell=1000, nodata=-9999):
    text = f"ncols {ncols}\nnrows {nrows}\nxllcorner {xll}\nyllcorner {yll}\ncellsize {cell}\nnodata_value {nodata}\n"
    for r in range(nrows):
        text += " ".join(str(r * 10 + c + 0.25) for c in range(ncols)) + "\n"
    return text.encode()


def binary_grid(fmt, ncols=5, nrows=4, xll=3500000.0, yll=5200000.0, cell=1000.0, levels=1):
    header = [ncols, nrows, xll, yll, cell, -9999.0, 0, 0, 0, 0, 0, levels - 1 if levels > 1 else 0]
    values = [r * 10 + c + l * 100 + 0.25 for r in range(nrows) for c in range(ncols) for l in range(levels)]
    return struct.pack("<%d%s" % (len(header) + len(values), fmt), *(header + values))


def gif(rows, interlaced=False):
    width = len(rows[0])
    text = [f"screen width {width}", f"screen height {len(rows)}", "screen colors 256",
            "screen background 0", "screen map"]
    text += [f"  rgb {i} {i} {i}" for i in range(256)]
    text += ["end", "image", "image left 0", "image top 0"]
    if interlaced:
        text.append("image interlaced")
    text.append(f"image bits {width} by {len(rows)} hex")
    text += ["".join("%02x" % v for v in row) for row in rows]
    out = subprocess.run(["gifbuild"], input="\n".join(text).encode() + b"\n",
                         capture_output=True, check=True)
    return out.stdout


def netcdf(cdl_format):
    cdl = """netcdf grid {
dimensions:
  time = UNLIMITED ; y = 4 ; x = 5 ;
variables:
  double time(time) ;
  double y(y) ;
  double x(x) ;
  float grid(time, y, x) ;
    grid:_FillValue = -9999.f ;
    grid:scale_factor = 0.5 ;
    grid:add_offset = 1. ;
data:
  time = 0, 1 ;
  y = 5203500, 5202500, 5201500, 5200500 ;
  x = 3500500, 3501500, 3502500, 3503500, 3504500 ;
  grid = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, _,
         2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 ;
}
"""
    with tempfile.TemporaryDirectory() as tmp:
        cdl_path = os.path.join(tmp, "grid.cdl")
        nc_path = os.path.join(tmp, "grid.nc")
        with open(cdl_path, "w") as f:
            f.write(cdl)
        subprocess.run(["ncgen", "-k", cdl_format, "-o", nc_path, cdl_path], check=True)
        with open(nc_path, "rb") as f:
            return f.read()


def regression_text():
    lines = [b"jr mo tg hh a1 g1 hu a2 g2 ho a3 g3 tc tx ty\n"]
    for day in range(1, 5):
        values = " ".join(str(10 * day + p) for p in range(11))
        lines.append(f"2003 1 {day} 24 {values}\n".encode())
    return b"".join(lines)


def regression_binary():
    data = b""
    for day in range(1, 5):
        data += struct.pack("<4q11d", 2003, 1, day, 24, *[day + p * 0.5 for p in range(11)])
    return data


# Targets whose seeds this script writes. The storage target's seeds
# (corpus/storage/) are the sections its five models wrote themselves on the
# target's basins, behind the selector byte, and the example's stored soil
# storage file behind the routing and unsaturated zone selectors; they are
# kept as they are.
TARGETS = ["control_file", "tables", "grid", "gif", "netcdf", "meteo", "time_series", "expression"]


def main():
    for target in TARGETS:
        shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    control = example("small_basin.ctl")
    with open(os.path.join(ROOT, "tests", "data", "minimal_basin", "minimal.ctl"), "rb") as f:
        minimal = f.read()

    # control_file: the example's and the minimal basin's control files, and
    # a short one with symbols, comments and joiners.
    write("control_file", "small_basin.ctl", control)
    write("control_file", "minimal.ctl", minimal)
    write("control_file", "symbols.ctl",
          b"$set $dir = out\n$set $time = 1440\n# comment line\n[output_interval]\n"
          b"$time  # minutes\n$dir//put.txt name\n")

    # tables: the table sections alone.
    tables = section(control, b"landuse_table") + section(control, b"soil_table")
    write("tables", "example_tables.ctl", tables)
    write("tables", "multilayer.ctl",
          b"[multilayer_landuse]\n2   multilayer land uses\n"
          b"101 forest_over_grass { Landuse_Layers = 1, 5, 9999; k_extinct = 0.4;\n"
          b"  LAI_scale = 8; }\n102 shrubs { Landuse_Layers = 2,, 3 ,4; }\n")

    # grid: text, float32 and float64 grids of the model's and of another
    # geometry, a stack, an example grid and a GIF.
    write("grid", "model.asc", small_text_grid())
    write("grid", "foreign.asc", small_text_grid(3, 2, 3500100, 5200200, 1500, -1))
    write("grid", "single.bin", binary_grid("f"))
    write("grid", "double.bin", binary_grid("d"))
    write("grid", "foreign.bin", binary_grid("f", 3, 3, 3499000.0, 5199000.0, 2000.0))
    write("grid", "stack.bin", binary_grid("d", levels=3))
    write("grid", "stack.asc", small_text_grid().replace(b"0.25 ", b"0.25 1.5 "))
    write("grid", "zone.asc", example("zone.asc"))
    write("grid", "classes.gif", gif([[1, 2, 3, 4, 5], [6, 7, 8, 9, 10], [0, 255, 1, 2, 3],
                                      [4, 5, 6, 7, 8]]))

    # gif: plain and interlaced images.
    write("gif", "plain.gif", gif([[1, 2, 3], [4, 5, 6]]))
    write("gif", "interlaced.gif", gif([[c + r for c in range(9)] for r in range(9)], True))

    # netcdf: classic and 64-bit offset files (the HDF5-based form is the
    # netCDF library's own decoding; the reader's part is the same).
    write("netcdf", "classic.nc", netcdf("classic"))
    write("netcdf", "offset64.nc", netcdf("64-bit offset"))

    # meteo: the selector byte, then the file.
    temperature = head(example("temperature.dat"), 40)
    write("meteo", "station.dat", b"\x00" + temperature)
    write("meteo", "station_extra_column.dat",
          b"\x01" + b"".join(line.rstrip(b"\n") + b" 9\n" for line in temperature.splitlines(True)))
    write("meteo", "regression.txt", b"\x02" + regression_text())
    write("meteo", "regression.bin", b"\x02" + regression_binary())
    write("meteo", "grid_list.txt",
          b"\x03grids of interpolated temperature\nYY MM DD HH 100\nYY MM DD HH 3500000\n"
          b"YY MM DD HH 5500000\nYY MM DD HH grid\n2002 12 31 24 old.asc\n"
          b"2003 1 1 24 a.asc\n2003 1 2 24 -9999\n2003 1 3 24 c.asc\n")

    # time_series: a dated table with header lines and a statistics table.
    write("time_series", "inflow.txt",
          b"Observed discharge at gauge 12\nyear month day hour q_obs q_sim\n"
          b"2000 1 1 0 5.5 7.25\n2000 1 1 1 5.6 7.20\n2000 1 1 2\n 5.7 7.1\n")
    write("time_series", "precipitation.dat", head(example("precipitation.dat"), 20))

    # expression: lines of the evaluator's grammar.
    write("expression", "operators.txt",
          b"x = 2*3\n2^3^2\n-2^2\n2--3\n(1+2)*3\n1 < 2 & 3 < 4\n3! !\n7 % 3\n5 || 3\n"
          b"1 << 33\n-8 >> 1\n2 <> 3\n0/0 <> 0/0\n")
    write("expression", "functions.txt",
          b"-sqrt(4)\nfactorial(4)\nsin(pi/2) + cos(0) + tan(0)\nexp(1) * log(euler)\n"
          b"abs(-3) + log10(100)\ny = x * T\nAns + y\n2 3\n((1)\n")


if __name__ == "__main__":
    sys.exit(main())
