"""Reading the text grids the model reads and writes (six header lines of
key and value, then the values row after row from the north), shared by the
project's scripts."""


def read_grid(path):
    """The header (keys in lower case, values as text) and the values as one
    list, row after row from the north. A count of values that does not fit
    the header's ncols x nrows raises ValueError naming the file."""
    with open(path) as f:
        header = {}
        for _ in range(6):
            key, value = f.readline().split()
            header[key.lower()] = value
        values = [float(v) for v in f.read().split()]
    ncols, nrows = int(header["ncols"]), int(header["nrows"])
    if len(values) != ncols * nrows:
        raise ValueError(f"{path}: {len(values)} values for {ncols} x {nrows} cells")
    return header, values
