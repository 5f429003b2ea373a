"""Checks the figures and units that the README states about the example's
outputs against the stored reference outputs of both programs, so that the
README and the files cannot drift apart.

Usage: python3 readme_facts.py <README.md> <halvovzo outputs> <halvovcz outputs> <example folder>

Each fact is a pattern of the README's own words (whitespace and line breaks
collapse to one space) whose groups hold the stated figures, and a function
that computes the same figures from the files. A figure matches when it
lies within half a unit of its last stated digit, or within the fact's own
tolerance where the README says "about". Prints one line per fact and the
count at the end; exits 1 when a fact failed or was not found.
"""

import math
import os
import re
import sys

import numpy as np

readme_path, vzo, vcz, example = sys.argv[1:5]
with open(readme_path, encoding="utf-8") as f:
    readme = " ".join(f.read().split())

NODATA = -9999.0
SECONDS_PER_DAY = 86400.0
MM_PER_M = 1000.0


def table(folder, name):
    """Rows of a statistics table: (date columns, values), without its headers."""
    rows = []
    with open(os.path.join(folder, name)) as f:
        for line in f.read().split("\n")[3:]:
            words = line.split("\t")
            if len(words) < 5 or not words[0].strip().isdigit():
                break  # the end, or the goodness of fit after the rows
            rows.append([float(w) for w in words[4:] if w.strip()])
    return np.array(rows)


def basin(folder, name):
    return table(folder, name)[:, -1]


def year_sum(folder, name):
    return float(basin(folder, name).sum())


def grid(path):
    values = np.loadtxt(path, skiprows=6)
    return np.where(values == NODATA, np.nan, values)


def stack(path):
    with open(path) as f:
        words = f.read().split()
    header = dict(zip(words[0:24:2], words[1:24:2]))
    levels = int(float(header["numlevels"]))
    return np.array([float(w) for w in words[24:]]).reshape(-1, levels + 1)


def column_water(theta, bottoms):
    """Mean water of the soil columns [mm] over the cells of the basin."""
    inside = theta[:, 1] != NODATA
    thickness = bottoms[inside, :-1] - bottoms[inside, 1:]
    return float((theta[inside, 1:] * thickness).sum(axis=1).mean() * MM_PER_M)


def basin_area():
    """[m²]"""
    zones = grid(os.path.join(example, "zone.asc"))
    with open(os.path.join(example, "zone.asc")) as f:
        cellsize = float(dict(line.split()[:2] for line in f.readlines()[:6])["cellsize"])
    return np.count_nonzero(~np.isnan(zones)) * cellsize ** 2


def outlet(folder):
    """The outlet's routed discharge [m³/s] a day."""
    return table(folder, "routed_discharge.sta")[:, 2]


def mm_over_basin(cubic_metres_per_second):
    return float(np.sum(cubic_metres_per_second) * SECONDS_PER_DAY / basin_area() * MM_PER_M)


def fit(folder, measure, code="3"):
    """A goodness-of-fit value of the same day (time shift 0)."""
    with open(os.path.join(folder, "routed_discharge.sta")) as f:
        lines = f.read().split("\n")
    header = lines[0].split("\t")
    column = header.index('"%s"' % code)
    for line in lines:
        words = line.split("\t")
        if len(words) > column - 2 and words[0].strip() == measure and words[1].strip() == "0":
            return float(words[column - 2])
    raise KeyError(measure)


def sections(path):
    with open(path) as f:
        return [line.strip()[1:-1] for line in f if line.startswith("[")]


def precipitation():
    return year_sum(vzo, "precipitation.sta")


def runoff_parts():
    total = year_sum(vzo, "soil_qg.sta")
    parts = [year_sum(vzo, name) for name in ("soil_qd.sta", "soil_qi.sta", "soil_qb.sta")]
    return total, parts


def storage_changes():
    """The year's change of the deep aquifer's and of the soil columns' water [mm]."""
    with open(os.path.join(example, "small_basin.ctl")) as f:
        storage = float(re.search(r"gw_storage_coeff_2 [^\n]*defaultValue = (\S+)", f.read()).group(1))
    start = grid(os.path.join(example, "gwhead2.asc"))
    end = grid(os.path.join(vzo, "gwhead2.asc"))
    aquifer = float(np.nanmean(end - start) * storage * MM_PER_M)
    bottoms = stack(os.path.join(example, "hgeo.stack"))
    soil = (column_water(stack(os.path.join(vzo, "theta.stack")), bottoms)
            - column_water(stack(os.path.join(example, "theta.stack")), bottoms))
    return aquifer, soil


def highest_deep_head():
    """[m] above the ground (the lake's water on its cells counts as ground)."""
    ground = grid(os.path.join(example, "dem.asc"))
    pond = np.nan_to_num(grid(os.path.join(vzo, "pond.asc")))
    head = grid(os.path.join(vzo, "gwhead2.asc"))
    return float(np.nanmax(head - (ground + np.maximum(pond, 0.0) / MM_PER_M)))


def highest_shallow_head():
    """[m] of layer 1's heads above the ground."""
    ground = grid(os.path.join(example, "dem.asc"))
    return float(np.nanmax(grid(os.path.join(vzo, "gwhead1.asc")) - ground))


def lake_edge_exfiltration():
    """[mm a day] the most the lake's upper river cell gives its river in a day."""
    return float(np.loadtxt(os.path.join(vzo, "lake_exfiltration.txt"), skiprows=3)[:, 4].max())


def stored_slow_baseflow(subbasin):
    """halvovcz's slow baseflow store [mm] of `subbasin` in the example's start state."""
    with open(os.path.join(example, "storage_content.txt")) as f:
        return float(re.search(r"(\S+) \(QBB\[%d\]\)" % subbasin, f.read()).group(1))


def first_qbbini():
    """QBBini [mm] of the first subbasins in small_basin_topmodel.ctl."""
    with open(os.path.join(example, "small_basin_topmodel.ctl")) as f:
        return float(re.search(r"^(\S+)\s+\S+\s+QBBini", f.read(), re.M).group(1))


# (what the fact is, the README's words with the figures as groups,
#  the figures computed from the files, tolerance: None for half a unit of
#  the last stated digit, else the largest difference)
FACTS = [
    ("precipitation over the basin",
     r"Precipitation \(the gauges' values corrected for undercatch\) is (\d+) mm over the basin",
     lambda: [precipitation()], None),
    ("the soil's runoff and its ratio",
     r"The soil gives (\d+) mm of runoff, a runoff ratio of (0\.\d+)",
     lambda: [runoff_parts()[0], runoff_parts()[0] / precipitation()], None),
    ("direct flow, interflow and baseflow with their shares",
     r"(\d+) mm of direct flow \((\d+) %.*?(\d+) mm of interflow \((\d+) %.*?(\d+) mm of baseflow \((\d+) %",
     lambda: [v for part in runoff_parts()[1] for v in (part, 100.0 * part / runoff_parts()[0])], None),
    ("the outlet's water, mean and lowest discharge",
     r"The outlet passes (\d+) mm \((0\.\d+) m³/s on average, (0\.\d+) m³/s at the lowest",
     lambda: [mm_over_basin(outlet(vzo)), float(outlet(vzo).mean()), float(outlet(vzo).min())], None),
    ("the water works' abstraction",
     r"after the water works took (\d+) mm",
     lambda: [mm_over_basin(np.loadtxt(os.path.join(vzo, "abstraction_1.txt"), skiprows=3)[:, 4])], None),
    ("the snow at the year's end",
     r"the year ends with about (\d+) mm of snow on the ground",
     lambda: [float(basin(vzo, "snow_storage.sta")[-1])], 10.0),
    ("the year's storage changes of the deep aquifer and the soil columns",
     r"The year changes the water of the deep aquifer by (-?\d+\.\d) mm and that of the soil columns by (-?\d+\.\d) mm",
     lambda: list(storage_changes()), None),
    ("layer 1's heads above the valley floor",
     r"show as metres of head above the ground there \(up to (\d+) m in a few cells of the valley floor\)",
     lambda: [highest_shallow_head()], None),
    ("the lake's upper edge as the lake falls",
     r"up to some (\d+) mm a day at the lake's upper edge",
     lambda: [lake_edge_exfiltration()], 5.0),
    ("the deep aquifer's highest head",
     r"The deep aquifer ends the year with its heads at most (\d+\.\d) m above the ground",
     lambda: [highest_deep_head()], None),
    ("the fit at the outlet (the recipe's comment)",
     r"\('LIN\. R-SQUARE', 0\), '3'\] # (0\.\d+) in the example",
     lambda: [fit(vzo, "LIN. R-SQUARE")], None),
    ("soil_thaw.sta: frozen ground in winter, the full depth from April to November",
     r"the full depth of the column, (-\d+\.\d) m, wherever no layer is frozen;.*? a subbasin's mean rises to "
     r"(-\d+\.\d) m in January and February\. From April to November no layer is frozen, and the table "
     r"holds the full depth, (-\d+\.\d) m",
     lambda: [float(table(vzo, "soil_thaw.sta").min()), float(table(vzo, "soil_thaw.sta")[:59].max()),
              float(table(vzo, "soil_thaw.sta")[90:334].max())], None),
    ("halvovcz's slow baseflow on the first day, receding from the stored store",
     r"subbasin 1 gives (0\.\d+) mm of slow baseflow on the first day, receding from the stored "
     r"(0\.\d+) mm, not from QBBini's (0\.\d+)\)",
     lambda: [float(table(vcz, "qbb.sta")[0][0]), stored_slow_baseflow(1), first_qbbini()], None),
    ("halvovcz's outlet on the first two days",
     r"The outlet gives (0\.\d+) m³/s on the dry 1 January and (0\.\d+) m³/s on the dry 2 January",
     lambda: [float(outlet(vcz)[0]), float(outlet(vcz)[1])], None),
]


def stated_tolerance(word):
    decimals = len(word.split(".")[1]) if "." in word else 0
    return 0.5 * 10.0 ** -decimals + 1e-9


failed = 0
checked = 0


def report(ok, text):
    global failed, checked
    checked += 1
    if not ok:
        failed += 1
    print(("ok      " if ok else "FAILED  ") + text)


for name, pattern, compute, tolerance in FACTS:
    match = re.search(pattern, readme)
    if match is None:
        report(False, f"{name}: the README no longer says /{pattern}/")
        continue
    computed = compute()
    stated = match.groups()
    for word, value in zip(stated, computed):
        limit = tolerance if tolerance is not None else stated_tolerance(word)
        report(math.isfinite(value) and abs(float(word) - value) <= limit,
               f"{name}: the README says {word}, the files give {value:.4g}")

# Units the README gives, and the magnitude that shows them in the files.
deltagw = grid(os.path.join(vzo, "deltagw.asc"))
report(re.search(r"`deltagw\.asc` \(with groundwater flow, as the example runs, the rate at which the"
                 r"\s+aquifer\s+takes water from the column, positive, or gives it water, negative, m/s",
                 readme) is not None
       and np.nanmax(np.abs(deltagw)) < 1e-4,
       f"deltagw.asc is in m/s in the README and in the file (largest {np.nanmax(np.abs(deltagw)):.3g})")
control_point = np.loadtxt(os.path.join(vzo, "gw_control_point.txt"), skiprows=1)
report(re.search(r"the baseflow grid's value at the west neighbour \(m/s", readme) is not None
       and np.abs(control_point[:, -1]).max() < 1e-4,
       "gw_control_point.txt's last column is in m/s in the README and in the file")

# The sections of the storage content files, in the README's order.
for folder, file_name, pattern in (
        (vcz, "storage_content.txt",
         r"`storage_content\.txt` \(\[(\w+)\], then \[(\w+)\] and the snow model's section\)"),
        (vzo, "soil_storage.txt_0",
         r"opens the storage content file `soil_storage\.txt_0` \(section `\[(\w+)\]`\)")):
    match = re.search(pattern, readme)
    found = sections(os.path.join(folder, file_name))
    report(match is not None and list(match.groups()) == found[:len(match.groups())],
           f"{file_name} begins with {found[:2]}, the README says "
           f"{list(match.groups()) if match else 'nothing'}")

print(f"facts: {checked}, failed: {failed}")
sys.exit(1 if failed else 0)
