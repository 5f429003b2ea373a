"""Reads a netCDF grid of the model with the reference's xarray recipe and checks
that every cell lies where the text grid of the same quantity puts it.

Usage: python3 read_example_netcdf.py <file.nc> <variable> <text grid> <zone grid>

The recipe turns the file's (t, x, y) layout into (t, y, x), moves x and y
from the cells' lower left corners to their centres and marks the cells
outside the basin (no zone) as missing. Prints one line per failed check and
the number of checks at the end; exits 1 when a check failed. Needs xarray,
netCDF4 and numpy (Debian's python3-xarray, python3-netcdf4).
"""

import sys

import numpy as np
import xarray as xr

from output_checks import Checks

check = Checks()


def recipe(path, variable, zone_path):
    # The reference's recipe (docs/reference.md), word for word.
    ds = xr.open_dataset(path)
    cell = float(ds.x[1] - ds.x[0])
    grid = (ds[variable]
            .transpose('t', 'y', 'x')
            .assign_coords(x=ds.x + cell / 2, y=ds.y + cell / 2))
    inside = np.loadtxt(zone_path, skiprows=6) != -9999
    return grid.where(inside)


def text_grid(path):
    with open(path) as f:
        words = [f.readline().split() for _ in range(6)]
    header = {word[0].lower(): float(word[1]) for word in words}
    values = np.loadtxt(path, skiprows=6)
    return header, np.where(values == header["nodata_value"], np.nan, values)


def main():
    nc_path, variable, text_path, zone_path = sys.argv[1:5]
    grid = recipe(nc_path, variable, zone_path)
    header, expected = text_grid(text_path)
    nrows, ncols = int(header["nrows"]), int(header["ncols"])
    xll, yll, size = header["xllcorner"], header["yllcorner"], header["cellsize"]

    check(grid.dims == ("t", "y", "x"), f"dimensions {grid.dims}")
    check(grid.shape == (1, nrows, ncols), f"shape {grid.shape}, text grid {nrows} x {ncols}")
    # Cell centres: the first column's west edge is xllcorner, the first
    # row's north edge lies nrows cells above yllcorner.
    check(np.isclose(float(grid.x[0]), xll + size / 2), f"first x {float(grid.x[0])}")
    check(np.isclose(float(grid.y[0]), yll + (nrows - 0.5) * size), f"first y {float(grid.y[0])}")
    slice0 = grid.isel(t=0).values
    outside = np.isnan(expected)
    check((np.isnan(slice0) == outside).all(), "the missing cells differ from the text grid's")
    worst = np.nanmax(np.abs(slice0 - expected) / np.maximum(np.abs(expected), 1.0))
    check(worst < 1e-5, f"values differ from the text grid's by {worst:g}")
    # One cell by its map coordinates: row 20, column 10 of the text grid.
    x = xll + (10 - 0.5) * size
    y = yll + (nrows - 20 + 0.5) * size
    value = float(grid.isel(t=0).sel(x=x, y=y))
    check(np.isclose(value, expected[19, 9], rtol=1e-5), f"cell at ({x}, {y}): {value}")
    # The grid is not symmetric, so a grid turned or flipped would differ.
    for flip in (np.flipud, np.fliplr):
        both = ~outside & ~flip(outside)
        check(not np.allclose(expected[both], flip(expected)[both], rtol=1e-3),
              f"the text grid is unchanged by {flip.__name__}: its orientation cannot be checked")

    return check.report()


if __name__ == "__main__":
    sys.exit(main())
