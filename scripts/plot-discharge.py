#!/usr/bin/env python3
"""Draws the routed discharge of one subbasin against the observed discharge
and prints the same day's goodness of fit.

Usage:  python3 scripts/plot-discharge.py [run folder] [subbasin code]
            [--table FILE] [--observed FILE] [--observed-column N] [--output FILE]

The run folder (default out/small_basin, where scripts/run-example.sh runs
the example) holds output/routed_discharge.sta, the routed discharge per
subbasin in m3/s with the goodness-of-fit lines at its end, and the observed
discharge file observed_discharge.dat (rows of year, month, day, hour and
values in m3/s). The subbasin code (default 3, the example's outlet) names
the table's column. The observed series is drawn when the observed file
exists and the table holds a goodness of fit for the subbasin (a subbasin
without a gauge has -9999 there); its column in the observed file is
--observed-column (default 1, the first value column). Without observations
the simulated discharge is drawn alone.

Writes output/discharge_<code>.png in the run folder (or --output): dates
along the time axis, discharge in m3/s, a legend (the observed series is
named by the title line of its file, without a unit in brackets at its end,
so that the example's synthetic gauge, made from an earlier run, says so), a
title with the subbasin and the run period, and the same day's goodness of
fit in a corner; the title and the fit box also stand in the file as its
Description text, so that a stored picture tells which run drew it. In the
table, "R-square" is 1 - (mean squared error) / (variance of the
observations), which is the Nash-Sutcliffe efficiency, and
"coeff.var" is 1 - (variance of the error) / (variance of the observations),
which forgives a constant offset; both are given for the discharges and their
logarithms.

Needs matplotlib (Debian's python3-matplotlib, which scripts/install-deps.sh
installs for the system's Python).
"""

import argparse
import datetime
import os
import re
import sys

SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import matplotlib
except ImportError:
    # Debian's python3-matplotlib belongs to the system's Python; another
    # python3 first on the PATH (a pyenv one, say) does not see it.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit("plot-discharge.py: matplotlib is not installed (Debian: apt-get install python3-matplotlib)")

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

NODATA = -9999.0
# The same day's fit lines (time shift 0): what the picture calls each measure,
# and the table's labels of it for the discharges and for their logarithms.
FIT_MEASURES = (
    ("Nash-Sutcliffe (R\u00b2)", "LIN. R-SQUARE", "LOG. R-SQUARE"),
    ("1-var(err)/var(obs)", "COEFF.VAR.LIN", "COEFF.VAR.LOG"),
)
FIT_LABELS = [label for _, lin, log in FIT_MEASURES for label in (lin, log)]


def fail(message):
    sys.exit("plot-discharge.py: " + message)


def to_date(year, month, day, hour):
    """A row's date; hour 24 is the end of the day."""
    return datetime.datetime(year, month, day) + datetime.timedelta(hours=hour)


def dated_rows(path):
    """(date, values) of every row that starts with year, month, day and hour."""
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
            rows.append((to_date(*(int(v) for v in fields[:4])), values))
    return rows


def read_table(path, code):
    """The subbasin's discharge series and its same-day fit values (None when the
    table has no fit for it)."""
    if not os.path.isfile(path):
        fail("no routed-discharge table %s (run the example first: bash scripts/run-example.sh)" % path)
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
    codes = [field.strip('"') for field in header[4:]]
    if code not in codes:
        fail("subbasin %s is not a column of %s (its subbasins: %s)" % (code, path, ", ".join(codes)))
    column = codes.index(code)
    series = [(date, values[column]) for date, values in dated_rows(path) if len(values) > column]
    if len(series) < 2:
        fail("%s holds fewer than two steps" % path)
    fit = {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > column + 2 and fields[1] == "0" and fields[0] in FIT_LABELS:
                value = float(fields[column + 2])
                if value != NODATA:
                    fit[fields[0]] = value
    return series, (fit if len(fit) == len(FIT_LABELS) else None)


def observed_label(path):
    """The legend's name of the observed series: the title line of its file
    without a unit in brackets at the end, "observed" when it is empty."""
    with open(path) as f:
        title = f.readline().strip()
    title = re.sub(r"\s*\[[^\]]*\]$", "", title)
    return title or "observed"


def read_observed(path, column):
    """The observed series of one value column; values of 0 or below are missing."""
    series = []
    for date, values in dated_rows(path):
        if len(values) < column:
            fail("%s has no value column %d" % (path, column))
        if values[column - 1] > 0.0:
            series.append((date, values[column - 1]))
    return series


def lowest_box_share(figure, axes, boxes):
    """The lowest edge of the boxes drawn over the axes, as a share of the
    axes' height (0 at the bottom, 1 at the top)."""
    figure.canvas.draw()
    to_axes = axes.transAxes.inverted()
    return min(to_axes.transform(box.get_window_extent(figure.canvas.get_renderer()))[0][1]
               for box in boxes)


def fit_lines(fit):
    """The lines of the fit box: the same day's fit of the discharges and of their logarithms."""
    lines = ["%-21s %6s %6s" % ("same day's fit", "Q", "log Q")]
    return lines + ["%-21s %6.3f %6.3f" % (name, fit[lin], fit[log]) for name, lin, log in FIT_MEASURES]


def title_of(simulated, code):
    """The picture's title: the subbasin and the days the run covers."""
    start, end = simulated[0][0], simulated[-1][0]
    # Daily rows are dated at hour 24; the period is named by the days it covers.
    first_day = (start - datetime.timedelta(seconds=1)).date()
    last_day = (end - datetime.timedelta(seconds=1)).date()
    return "Routed discharge of subbasin %s, %s to %s" % (code, first_day, last_day)


def draw(simulated, observed, label, fit, code):
    """Draws the hydrograph; returns the figure, its axes and the boxes drawn
    over the axes (the legend and the fit). The boxes sit in the top corners,
    and the discharge axis reaches high enough that every discharge lies
    below them: no box hides a peak."""
    figure, axes = plt.subplots(figsize=(10, 4.2), dpi=100)
    axes.plot([d for d, _ in simulated], [q for _, q in simulated], color="#1f4fc8", linewidth=1.2,
              label="simulated")
    if observed:
        axes.plot([d for d, _ in observed], [q for _, q in observed], color="#d22828", linewidth=1.0,
                  label=label)
    start, end = simulated[0][0], simulated[-1][0]
    axes.set_title(title_of(simulated, code))
    axes.set_ylabel("discharge [m\u00b3/s]")
    axes.set_xlabel("date")
    axes.set_xlim(start, end)
    axes.set_ylim(bottom=0.0)
    locator = mdates.AutoDateLocator()
    axes.xaxis.set_major_locator(locator)
    axes.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
    axes.grid(True, color="#dddddd", linewidth=0.6)
    boxes = [axes.legend(loc="upper left")]
    if fit is not None:
        boxes.append(axes.text(0.99, 0.97, "\n".join(fit_lines(fit)), transform=axes.transAxes, ha="right", va="top",
                               fontsize=8, family="monospace",
                               bbox=dict(facecolor="white", edgecolor="#bbbbbb", alpha=0.9)))
    figure.tight_layout()
    highest = max([q for _, q in simulated] + [q for _, q in observed])
    if highest > 0.0:
        # The boxes keep their place in the axes; the axis grows until the
        # highest discharge lies a little below the lowest box edge.
        share = lowest_box_share(figure, axes, boxes)
        axes.set_ylim(0.0, highest / (0.95 * share))
    return figure, axes, boxes


def main():
    parser = argparse.ArgumentParser(description="Routed against observed discharge of one subbasin.")
    parser.add_argument("folder", nargs="?", default=os.path.join("out", "small_basin"),
                        help="run folder (default out/small_basin)")
    parser.add_argument("code", nargs="?", default="3", help="subbasin code (default 3)")
    parser.add_argument("--table", help="routed-discharge table (default <folder>/output/routed_discharge.sta)")
    parser.add_argument("--observed", help="observed discharge file (default <folder>/observed_discharge.dat)")
    parser.add_argument("--observed-column", type=int, default=1,
                        help="value column of the gauge in the observed file (default 1)")
    parser.add_argument("--output", help="picture to write (default <folder>/output/discharge_<code>.png)")
    args = parser.parse_args()
    if args.observed_column < 1:
        fail("--observed-column must be 1 or more, not %d" % args.observed_column)

    table = args.table or os.path.join(args.folder, "output", "routed_discharge.sta")
    observed_file = args.observed or os.path.join(args.folder, "observed_discharge.dat")
    target = args.output or os.path.join(os.path.dirname(table), "discharge_%s.png" % args.code)

    simulated, fit = read_table(table, args.code)
    observed = []
    label = "observed"
    if fit is None:
        print("subbasin %s has no goodness of fit in %s: simulated discharge only" % (args.code, table))
    elif not os.path.isfile(observed_file):
        print("no observed discharge file %s: simulated discharge only" % observed_file)
    else:
        first, last = simulated[0][0], simulated[-1][0]
        observed = [(d, q) for d, q in read_observed(observed_file, args.observed_column) if first <= d <= last]
        label = observed_label(observed_file)

    figure, axes, _ = draw(simulated, observed, label, fit, args.code)
    # The title and the fit box as text in the file too (a PNG text chunk), so
    # that a check can tell which run a stored picture was drawn from.
    text = [title_of(simulated, args.code)] + (fit_lines(fit) if fit is not None else [])
    figure.savefig(target, metadata={"Description": "\n".join(text)})
    plt.close(figure)
    print("wrote %s (%d steps%s)" % (target, len(simulated), ', %d observed as "%s"' % (len(observed), label)
                                    if observed else ", no observations"))
    if fit is not None:
        for name, lin, log in FIT_MEASURES:
            print("%s\t%.4f\t%s\t%.4f\t(%s)" % (lin, fit[lin], log, fit[log], name))


if __name__ == "__main__":
    main()
