#!/usr/bin/env python3
"""Plots the routed discharge at a gauge against the observed discharge
(Python 3 standard library only) and prints the goodness of fit.

Usage:  python3 scripts/plot-discharge.py [run folder] [subbasin code]

The run folder (default out/small_basin, where scripts/run-example.sh runs
the example) holds the observed discharge file observed_discharge.dat (rows
of year, month, day, hour and one value; its first value column is the
gauge) and output/routed_discharge.sta, the routed discharge per subbasin
with the goodness-of-fit lines at its end. The subbasin (default 3, the
example's outlet) names the table's column. Writes
output/discharge_<code>.png: simulated discharge in blue, observed in red,
time from left to right over the whole run, discharge from 0 at the bottom
to the largest value at the top, with a grey line at every whole m3/s (or
tenth, when the largest value is below 2).
"""

import os
import struct
import sys
import zlib

WIDTH = 1000
HEIGHT = 400
MARGIN = 30
WHITE = (255, 255, 255)
GREY = (210, 210, 210)
BLACK = (0, 0, 0)
BLUE = (30, 80, 200)
RED = (210, 40, 40)


def date_rows(path):
    """(year, month, day, hour) and the values of every data row."""
    rows = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or not all(v.lstrip("-").isdigit() for v in fields[:4]):
                continue
            try:
                values = [float(v) for v in fields[4:]]
            except ValueError:
                continue
            rows.append((tuple(int(v) for v in fields[:4]), values))
    return rows


def simulated_series(table, code):
    """The column of subbasin `code` in the routed-discharge table."""
    with open(table) as f:
        header = f.readline().split()
    column = header.index('"%s"' % code) - 4
    return {date: values[column] for date, values in date_rows(table)}


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [bytearray(WHITE * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][3 * x:3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour):
        """Bresenham's line, two pixels thick."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        error = dx + dy
        while True:
            self.dot(x0, y0, colour)
            self.dot(x0, y0 + 1, colour)
            if x0 == x1 and y0 == y1:
                return
            twice = 2 * error
            if twice >= dy:
                error += dy
                x0 += sx
            if twice <= dx:
                error += dx
                y0 += sy

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(row) for row in self.pixels)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("out", "small_basin")
    code = sys.argv[2] if len(sys.argv) > 2 else "3"
    table = os.path.join(folder, "output", "routed_discharge.sta")
    simulated = simulated_series(table, code)
    observed = {date: values[0] for date, values in
                date_rows(os.path.join(folder, "observed_discharge.dat"))}
    dates = sorted(simulated)
    if len(dates) < 2:
        sys.exit("plot-discharge.py: %s holds fewer than two steps" % table)
    top = max([simulated[d] for d in dates] + [observed[d] for d in dates if d in observed])
    top = max(top, 1e-9) * 1.05

    canvas = Canvas(WIDTH, HEIGHT)
    left, right, bottom, upper = MARGIN, WIDTH - MARGIN, HEIGHT - MARGIN, MARGIN

    def x_of(i):
        return left + round(i * (right - left) / (len(dates) - 1))

    def y_of(q):
        return bottom - round(max(0.0, q) / top * (bottom - upper))

    tick = 1.0 if top >= 2.0 else 0.1
    level = tick
    while level < top:
        canvas.line(left, y_of(level), right, y_of(level), GREY)
        level += tick
    for x0, y0, x1, y1 in ((left, bottom, right, bottom), (left, upper, left, bottom)):
        canvas.line(x0, y0, x1, y1, BLACK)
    for series, colour in ((observed, RED), (simulated, BLUE)):
        points = [(x_of(i), y_of(series[d])) for i, d in enumerate(dates)
                  if d in series and series[d] > -9999.0]
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            canvas.line(x0, y0, x1, y1, colour)
    target = os.path.join(folder, "output", "discharge_%s.png" % code)
    canvas.png(target)
    print("wrote %s (blue simulated, red observed, %d steps, top %.3f)" % (target, len(dates), top))

    with open(table) as f:
        for line in f:
            if line.split("\t")[:2] in (["LIN. R-SQUARE", "0"], ["LOG. R-SQUARE", "0"],
                                        ["COEFF.VAR.LIN", "0"], ["COEFF.VAR.LOG", "0"]):
                print(line.rstrip("\n"))


if __name__ == "__main__":
    main()
