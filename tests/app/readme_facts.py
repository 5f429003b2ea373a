"""Checks the figures and units that the README and the documents under docs/
state about the example's run against the outputs of a fresh run of both
programs, so that the documents and what the model does cannot drift apart.

Usage: python3 readme_facts.py <halvovzo outputs> <halvovcz outputs> <example folder> <document>...

Each fact is a pattern of the documents' own words (whitespace and line
breaks collapse to one space; the first letter's case is free) whose groups
hold the stated figures, and a function that computes the same figures from
the files. Every document is searched, and every place a fact's words stand
is checked; a fact must stand in at least one document. A figure matches
when it lies within half a unit of its last stated digit, or within the
fact's own tolerance where a document says "about". Prints one line per
fact and the count at the end; exits 1 when a fact failed or was not found.
"""

import math
import os
import re
import sys

import numpy as np

vzo, vcz, example = sys.argv[1:4]
documents = {}
document_paths = {}
for path in sys.argv[4:]:
    with open(path, encoding="utf-8") as f:
        documents[os.path.basename(path)] = " ".join(f.read().split())
    document_paths[os.path.basename(path)] = path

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


def dates(folder, name):
    """(month, day) of every row of a statistics table."""
    rows = []
    with open(os.path.join(folder, name)) as f:
        for line in f.read().split("\n")[3:]:
            words = line.split("\t")
            if len(words) < 5 or not words[0].strip().isdigit():
                break
            rows.append((int(words[1]), int(words[2])))
    return rows


def lowest_outlet_in_late_july():
    """0 where the outlet's lowest day lies from 15 to 31 July, else 1."""
    month, day = dates(vzo, "routed_discharge.sta")[int(np.argmin(outlet(vzo)))]
    return 0.0 if month == 7 and day >= 15 else 1.0


def zone_means(path):
    """The mean of a grid over the cells of each subbasin, 1 to 3."""
    zones = grid(os.path.join(example, "zone.asc"))
    values = grid(path)
    return [float(np.nanmean(values[zones == code])) for code in (1, 2, 3)]


def topographic_index_means():
    return zone_means(os.path.join(example, "topo_index.asc"))


def baseflow_at_saturation():
    """exp(ln(6e7 dt Tkorr) - mean topographic index) [mm a day] of each subbasin,
    with the time interval and Tkorr of small_basin_topmodel.ctl."""
    with open(os.path.join(example, "small_basin_topmodel.ctl")) as f:
        control = f.read()
    step = float(re.search(r"^\$set \$step = (\S+)", control, re.M).group(1))
    tkorr = float(re.search(r"^(\S+)\s+\S+\s+Tkorr", control, re.M).group(1))
    return [math.exp(math.log(6e7 * step * tkorr) - index) for index in topographic_index_means()]


def first_day_fast_baseflow():
    """halvovcz's fast baseflow (qb.sta less qbb.sta) [mm] of subbasins 1 to 3 on the first day."""
    return list(table(vcz, "qb.sta")[0][:3] - table(vcz, "qbb.sta")[0][:3])


def snow_survey_changes():
    """The 5th and 95th percentiles of the survey's change of a cell's snow [%], and
    the change of the basin's total [%], against the run's snow at the end of January."""
    model = grid(os.path.join(vzo, "snow_20030131.024"))
    survey = grid(os.path.join(example, "observed_swe_20030201.asc"))
    snowy = ~np.isnan(model) & (model > 0)
    change = 100.0 * (survey[snowy] / model[snowy] - 1.0)
    low, high = np.percentile(change, [5, 95])
    total = 100.0 * (np.nansum(survey) / np.nansum(model) - 1.0)
    return [float(low), float(high), float(total)]


def control_cell_coldest_top_layer():
    """The lowest temperature [°C] of the control cell's top layer over the year."""
    return float(np.loadtxt(os.path.join(vzo, "soil_temper.txt"), skiprows=1)[:, 4].min())


def largest_storage_change_share():
    """[%] of the precipitation: the larger of the year's changes of the deep
    aquifer's and of the soil columns' water."""
    return 100.0 * max(abs(v) for v in storage_changes()) / precipitation()


def largest_rise_into_the_soil():
    """[mm a day] the most the aquifer can give a soil column: the largest leakage
    factor of gw_kolmation_1.asc [1/s] over a head difference of 1 m, the most
    the exchange counts."""
    return float(np.nanmax(grid(os.path.join(example, "gw_kolmation_1.asc")))) * 1.0 * SECONDS_PER_DAY * MM_PER_M


def largest_storage_change():
    return max(abs(v) for v in storage_changes())


# (what the fact is, the documents' words with the figures as groups,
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
    ("the outlet's water (the README)",
     r"the outlet passes (\d+) mm after the water works took its share",
     lambda: [mm_over_basin(outlet(vzo))], None),
    ("the outlet's lowest day in late July (0: it is)",
     r"m³/s at the lowest, in late July\)()",
     lambda: [lowest_outlet_in_late_july()], 0.0),
    ("the water works' abstraction",
     r"after the water works took (\d+) mm",
     lambda: [mm_over_basin(np.loadtxt(os.path.join(vzo, "abstraction_1.txt"), skiprows=3)[:, 4])], None),
    ("the snow at the year's end",
     r"the year ends with about (\d+) mm of snow on the ground",
     lambda: [float(basin(vzo, "snow_storage.sta")[-1])], 10.0),
    ("the year's storage changes of the deep aquifer and the soil columns",
     r"The year changes the water of the deep aquifer by (-?\d+\.\d) mm and that of the soil columns by (-?\d+\.\d) mm",
     lambda: list(storage_changes()), None),
    ("the year's storage changes as a share of the precipitation (at most)",
     r"each less than (0\.\d+) % of the precipitation",
     lambda: [largest_storage_change_share()], "bound"),
    ("the year's storage changes within a millimetre (the README; at most)",
     r"the deep aquifer and the soil columns end it within a millimetre of their start()",
     lambda: [largest_storage_change()], "within a millimetre"),
    ("the year's potential evapotranspiration",
     r"`etp\.sta` \(potential transpiration and soil evaporation, about (\d+) mm over the year\)",
     lambda: [year_sum(vzo, "etp.sta")], 20.0),
    ("the year's interception evaporation",
     r"`ei\.sta` \(interception evaporation, about (\d+) mm over the year\)",
     lambda: [year_sum(vzo, "ei.sta")], 10.0),
    ("no direct runoff of sealed soil in the year",
     r"`silting_runoff\.sta` \((zero) in this year",
     lambda: [year_sum(vzo, "silting_runoff.sta")], None),
    ("the control cell's top layer in winter",
     r"In the example's winter the top layers cool to about (-\d+) °C",
     lambda: [control_cell_coldest_top_layer()], 0.3),
    ("the snow survey's change of the cells' snow and of the basin's total",
     r"it changes nine in ten cells' snow by between (-\d+) % and \+(\d+) % and leaves the basin's "
     r"total as it was()",
     lambda: snow_survey_changes(), 0.5),
    ("layer 1's heads above the valley floor",
     r"show as metres of head above the ground there \(up to (\d+) m in a few cells of the valley floor\)",
     lambda: [highest_shallow_head()], None),
    ("the most the deep aquifer gives the soil in a day",
     r"lets up to (\d+) mm a day rise into the soil, since the exchange counts a head difference of at most 1 m",
     lambda: [largest_rise_into_the_soil()], None),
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
    ("halvovcz: the subbasins' mean topographic index",
     r"λ̄ is (\d+\.\d+), (\d+\.\d+) and (\d+\.\d+) in subbasins 1, 2 and 3",
     lambda: topographic_index_means(), None),
    ("halvovcz: the baseflow at saturation that Tkorr gives",
     r"Tkorr 5e-7 gives them a baseflow at saturation of (\d+), (\d+) and (\d+) mm a day",
     lambda: baseflow_at_saturation(), None),
    ("halvovcz: the first day's fast baseflow from the stored mean deficit",
     r"\((0\.\d+), (0\.\d+) and (0\.\d+) mm of fast baseflow in subbasins 1, 2 and 3 on the first day\)",
     lambda: first_day_fast_baseflow(), None),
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


def stated_value(word):
    return 0.0 if word in ("zero", "") else float(word)


def agrees(word, value, tolerance):
    """Whether the figure computed from the files agrees with the stated word."""
    if not math.isfinite(value):
        return False
    if tolerance == "bound":  # "less than" the stated figure
        return abs(value) < float(word)
    if tolerance == "within a millimetre":
        return abs(value) <= 1.0
    limit = tolerance if tolerance is not None else stated_tolerance(word)
    return abs(stated_value(word) - value) <= limit


failed = 0
checked = 0


def report(ok, text):
    global failed, checked
    checked += 1
    if not ok:
        failed += 1
    print(("ok      " if ok else "FAILED  ") + text)


def places(pattern):
    """(document, match) for every place the pattern's words stand in a document."""
    first = pattern[0]
    if first.isalpha():  # the first letter's case is free: a sentence's start or inside one
        pattern = "[%s%s]" % (first.upper(), first.lower()) + pattern[1:]
    return [(name, match) for name, text in documents.items() for match in re.finditer(pattern, text)]


for name, pattern, compute, tolerance in FACTS:
    found = places(pattern)
    if not found:
        report(False, f"{name}: no document says /{pattern}/")
        continue
    computed = compute()
    for document, match in found:
        stated = match.groups()
        for word, value in zip(stated, computed):
            report(agrees(word, value, tolerance),
                   f"{name} ({document}): it says {word or '(the words)'}, the files give {value:.4g}")


def stated_anywhere(pattern):
    return any(re.search(pattern, text) for text in documents.values())


# Units the documents give, and the magnitude that shows them in the files.
deltagw = grid(os.path.join(vzo, "deltagw.asc"))
report(stated_anywhere(r"`deltagw\.asc` \(with groundwater flow, as the example runs, the rate at which the"
                       r"\s+aquifer\s+takes water from the column, positive, or gives it water, negative, m/s")
       and np.nanmax(np.abs(deltagw)) < 1e-4,
       f"deltagw.asc is in m/s in the reference and in the file (largest {np.nanmax(np.abs(deltagw)):.3g})")
control_point = np.loadtxt(os.path.join(vzo, "gw_control_point.txt"), skiprows=1)
report(stated_anywhere(r"the baseflow grid's value at the west neighbour \(m/s")
       and np.abs(control_point[:, -1]).max() < 1e-4,
       "gw_control_point.txt's last column is in m/s in the reference and in the file")

# The sections of the storage content files, in the documents' order.
for folder, file_name, pattern in (
        (vcz, "storage_content.txt",
         r"`storage_content\.txt` \(\[(\w+)\], then \[(\w+)\] and the snow model's section\)"),
        (vzo, "soil_storage.txt_0",
         r"opens the storage content file `soil_storage\.txt_0` \(section `\[(\w+)\]`\)")):
    found = places(pattern)
    sections_found = sections(os.path.join(folder, file_name))
    report(bool(found) and all(list(match.groups()) == sections_found[:len(match.groups())]
                               for _, match in found),
           f"{file_name} begins with {sections_found[:2]}, the documents say "
           f"{[list(match.groups()) for _, match in found] or 'nothing'}")



def png_description(path):
    """The Description text chunk of a PNG (Latin-1), None without one."""
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"tEXt" and body.startswith(b"Description\0"):
            return body[len(b"Description\0"):].decode("latin-1")
        at += 12 + length
    return None


def drawn_period(folder):
    """The first and last day of the routed-discharge table, as the picture's title names them."""
    days = []
    with open(os.path.join(folder, "routed_discharge.sta")) as f:
        for line in f.read().split("\n")[3:]:
            words = line.split("\t")
            if len(words) < 5 or not words[0].strip().isdigit():
                break
            days.append("%04d-%02d-%02d" % tuple(int(w) for w in words[:3]))
    return days[0], days[-1]


# The pictures of the outlet's discharge that the documents show: each must be
# the one scripts/plot-discharge.py draws from this run (its title and fit box
# are text in the file; scripts/update-references.sh redraws it).
pictures = 0
for name, text in documents.items():
    for link in re.findall(r"!\[[^\]]*\]\(([^)\s]*example_discharge_(\d+)\.png)\)", text):
        pictures += 1
        path = os.path.join(os.path.dirname(document_paths[name]), link[0])
        code = link[1]
        first, last = drawn_period(vzo)
        expected = ["Routed discharge of subbasin %s, %s to %s" % (code, first, last)]
        expected += ["%.3f %.3f" % (fit(vzo, lin, code), fit(vzo, log, code))
                     for lin, log in (("LIN. R-SQUARE", "LOG. R-SQUARE"), ("COEFF.VAR.LIN", "COEFF.VAR.LOG"))]
        described = png_description(path) if os.path.isfile(path) else None
        lines = described.split("\n") if described else []
        drawn = lines[:1] + [" ".join(line.split()[-2:]) for line in lines[2:4]]
        report(drawn == expected,
               f"{link[0]} ({name}) shows {drawn or 'no title or fit (not drawn by scripts/plot-discharge.py)'}, "
               f"the run draws {expected} (bash scripts/update-references.sh redraws it)")
report(pictures > 0, f"the documents show {pictures} picture(s) of the outlet's discharge")

print(f"facts: {checked}, failed: {failed}")
sys.exit(1 if failed else 0)
