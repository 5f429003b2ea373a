"""Draws the hydrograph of a stored routed-discharge table with
scripts/plot-discharge.py's own drawing and checks that neither the legend
nor the box of the fit covers a discharge: no point of either series, nor of
the lines between them, lies inside a box.

Usage: python3 plot_legend_check.py <plot-discharge.py> <routed_discharge.sta> <observed file> <code>

Prints the number of covered points and exits 1 when there are any.
"""

import importlib.util
import sys

script, table, observed_file, code = sys.argv[1:5]
spec = importlib.util.spec_from_file_location("plot_discharge", script)
plot = importlib.util.module_from_spec(spec)
spec.loader.exec_module(plot)

simulated, fit = plot.read_table(table, code)
first, last = simulated[0][0], simulated[-1][0]
observed = [(d, q) for d, q in plot.read_observed(observed_file, 1) if first <= d <= last]
figure, axes, boxes = plot.draw(simulated, observed, plot.observed_label(observed_file), fit, code)
figure.canvas.draw()
renderer = figure.canvas.get_renderer()
extents = [box.get_window_extent(renderer) for box in boxes]

covered = 0
for series in (simulated, observed):
    points = axes.transData.transform([(plot.mdates.date2num(d), q) for d, q in series])
    # The points and nine more along each line between two of them.
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        for i in range(10):
            x, y = x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10
            covered += any(e.x0 <= x <= e.x1 and e.y0 <= y <= e.y1 for e in extents)
print("boxes %d, covered points %d" % (len(extents), covered))
sys.exit(1 if covered else 0)
