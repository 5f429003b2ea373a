#!/usr/bin/env python3
"""Runs the example basins under the weathers a hydrologist tries, with two
builds, and prints what each weather does to the water: run it before a
change lands to see what the change moves besides what it was aimed at.

The two builds are this commit (the working tree as it stands, uncommitted
changes included) and the base (--base <commit>). Without --base the base is
the commit the change started from: the merge-base of HEAD with main when
HEAD is on another branch (or detached). On main itself the script cannot
tell where a change started and stops, asking for --base (for example
--base HEAD^ for the commit before the last, or the commit a stop started
from).

Each build's programs are built in Release under out/compare/: the working
tree in out/compare/build-work/ (rebuilt incrementally every time), the base
in out/compare/build-<commit>/ (a git worktree of the commit in src/, built
in build/, reused as it stands once built); only the targets halvovzo and
halvovcz. --base-programs DIR takes the base's programs from DIR instead
(halvovzo and halvovcz of a build of that commit); the base's worktree is
still made, for its examples. Each build runs its own commit's examples.

The runs, for every weather, every program and both builds:
  - halvovzo on examples/small_basin (small_basin.ctl),
  - halvovcz on examples/small_basin (small_basin_topmodel.ctl),
  - glacier: halvovzo on examples/glacier_basin (glacier_basin.ctl).
Each runs on a copy in out/compare/runs/<build>/<weather>/<program>/, with one
thread (OMP_NUM_THREADS=1; the outputs are the same for any number), -j N at
a time. The copy's control file switches on the outputs the figures need
(the total real evapotranspiration table, the water on the slopes and the
layers' water contents after every day, the aquifer's balance summed over
the run; in the glacier example the grids of its own balance test) and, in
every weather but the example as it ships, switches off the snow survey of
1 February, whose values belong to the example's own winter. Copies are
removed after their figures are taken, unless --keep; each run's log and
figures stay in out/compare/results/.

The weathers (--list prints them) are written into the copies' station files
from the example's: precipitation, and the air temperature at the valley
station with the other stations following by -6.5 K/km (or at every
station alike); where the temperature is set, the vapour pressure follows
as the file's relative humidity (at most 90 % in the thaws) times the
saturation at the new temperature. Dated rules apply to
every year of a station file (the glacier example's run 2000 to 2003).

Per weather, build and program it prints:
  - the balance over the run, input = output + storage change, over the
    basin [mm]: precipitation; evapotranspiration (the total real
    evapotranspiration table with the forest crowns' snow sublimation);
    the outflow (the outlet's routed discharge; in the glacier example, which
    routes nothing, the soil's and the glaciers' runoff); the abstractions;
    the groundwater leaving through the aquifer's fixed heads (the balance
    of the fixed-head cells); and the change of every store: soil (the
    layers' water, or TOPMODEL's root zone, inactive, drainage and interflow
    stores less its deficit), snow and glaciers (snow cover; in the glacier
    example snow beside and on the ice and firn, with the ice the melt takes
    and the firn that turns into ice), canopy (water and snow held in the
    crowns), surface (water on the slopes and ponds outside the lake), lake,
    aquifer (storage coefficient times head, less the exchange with the soil
    columns that the next step takes), rivers (the subbasins' linear stores
    and the channels, less the irrigation water the cells received that the
    rivers and the lake still owe; in the glacier example the glaciers'
    runoff stores); then the residual. Stores are read from the start
    state the copy starts from and the end state the run writes; the
    glacier example starts without a stored state and balances its three
    calendar years 2001 to 2003 from its year-end grids, as its test does.
  - lags: valley and lake river cells (valley_exfiltration.txt,
    lake_exfiltration.txt) with a day over 50 mm of river exfiltration after
    a day under 1 mm, not on a day of heavy rain (50 mm or more over the
    basin), and the largest such day;
  - saws: valley and lake river cells whose exfiltration changes by more
    than 10 mm from day to day four times in a row, each change against
    the one before, and the cell with the longest such run;
  - pulses: days on which a valley or lake river cell's river exfiltration
    stands more than 50 mm above that of the day before and of the day
    after (a one-day spike), not on a day of heavy rain over the basin
    (those, the river answering a storm on its own day, count apart as
    storm-day pulses), with those the day after a day of heavy rain, and
    the largest such day;
  - the largest water on the slopes above its neighbours [m]: over every
    day's surface-water grid, the part of a cell's water that stands above
    the ground of every neighbouring basin cell;
  - layers below their residual water content (theta_res of the soil
    table): layers (cells) at the end of the run, and the most at a month's
    end;
  - the outlet's peak (routed_discharge.sta, subbasin 3) [m3/s] and its day;
  - the run's wall-clock time [s] (runs share the machine: a guide only).
Then the figures that differ between the builds, flagged, and a summary
table (new / base) for a closing note; --markdown prints the tables as
markdown. Figures are compared as printed; a time counts as different when
the two differ by more than half the shorter and 5 s (runs side by side on
a shared machine differ by a quarter from one run to the next).

Exit status: 0 when every run of both builds ended with 0; 1 when a run
failed (each is named with its exit status and log); 2 when the builds
could not be made or the options are wrong.

A full comparison (15 weathers, three programs, two builds: 82 runs) takes
about 9 minutes with -j 4 once both builds exist (19 with -j 3 on a machine busy with
other work); building a commit from nothing adds some 3 minutes, more on a
busy machine. Python 3 standard library.

  python3 scripts/compare-weathers.py [--base COMMIT] [--base-programs DIR]
      [-j N] [--weathers a,b] [--programs halvovzo,halvovcz,glacier]
      [--keep] [--markdown] [--list]
"""

import argparse
import concurrent.futures
import datetime
import json
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from text_grid import read_grid  # noqa: E402  (the scripts' folder is put on the path first)
OUT = os.path.join(ROOT, "out", "compare")
NODATA = -9999.0

LAPSE_RATE = -0.0065  # [K/m] of the stations above the valley station
LAG_AFTER = 50.0  # [mm] a river cell's day of exfiltration that is a lag ...
LAG_BEFORE = 1.0  # [mm] ... after a day under this
HEAVY_RAIN = 50.0  # [mm] over the basin: a day whose rain explains a lag
SAW_TURNS = 4  # a river cell saws with this many day-to-day changes in a row,
SAW_SIZE = 10.0  # [mm] each larger than this and each against the one before
PULSE_ABOVE = 50.0  # [mm] a river cell's day above both its neighbours: a pulse
TIME_TOLERANCE = (0.5, 5.0)  # share and [s]: run times closer than this agree


# --- station files and weathers ---------------------------------------------


def saturation_vapour_pressure(t):
    """[hPa] over water at t [deg C] (Magnus formula, Sonntag 1990)."""
    return 6.112 * math.exp(17.62 * t / (243.12 + t))


class StationFile:
    """A station file: five heading lines (the second the stations'
    altitudes), then a line a step: year, month, day, hour and a value per
    station."""

    def __init__(self, path):
        self.path = path
        with open(path) as f:
            self.lines = f.read().splitlines()
        self.altitudes = [float(w) for w in self.lines[1].split()[4:]]
        self.rows = {}  # line index -> (date, the line's first four words, values)
        self.changed = set()  # line indices
        for i, line in enumerate(self.lines):
            words = line.split()
            if len(words) < 5 or not re.fullmatch(r"\d{4}", words[0]):
                continue
            date = datetime.date(int(words[0]), int(words[1]), int(words[2]))
            self.rows[i] = (date, words[:4], [float(w) for w in words[4:]])

    def change(self, when, new_values):
        """Replaces the values of every row whose date `when` accepts by
        new_values(date, values)."""
        for i, (date, head, values) in self.rows.items():
            if when(date):
                self.rows[i] = (date, head, new_values(date, values))
                self.changed.add(i)

    def values_on(self, date):
        for d, _, values in self.rows.values():
            if d == date:
                return values
        return None

    def write(self):
        if not self.changed:
            return
        lines = list(self.lines)
        for i in self.changed:
            _, head, values = self.rows[i]
            lines[i] = " ".join(head) + " " + " ".join(f"{v:.6g}" for v in values)
        with open(self.path, "w") as f:
            f.write("\n".join(lines) + "\n")


class Forcing:
    """The station files of a run's copy that the weathers change."""

    def __init__(self, folder):
        self.files = {}
        for name in ("temperature", "precipitation", "vapor_pressure", "air_humidity"):
            path = os.path.join(folder, name + ".dat")
            if os.path.exists(path):
                self.files[name] = StationFile(path)
        self.temperature_set = set()  # dates whose temperature a weather set
        # [-] highest relative humidity of the vapour pressure that follows
        # a temperature the weather set
        self.humidity_cap = 1.0

    def precipitation(self, when, value=None, factor=None):
        """Every station's precipitation set to `value` or multiplied by
        `factor` (missing values stay missing)."""
        def new(_, values):
            if value is not None:
                return [value for _ in values]
            return [v * factor if v >= 0.0 else v for v in values]
        self.files["precipitation"].change(when, new)

    def temperature(self, when, valley=None, shift=None, everywhere=None):
        """The valley station (the lowest) at `valley` [deg C], the others
        by the lapse rate; or every station `shift` [K] warmer; or every
        station at `everywhere` [deg C]."""
        stations = self.files["temperature"]
        lowest = min(stations.altitudes)

        def new(date, values):
            self.temperature_set.add(date)
            if everywhere is not None:
                return [everywhere for _ in values]
            if valley is not None:
                return [valley + LAPSE_RATE * (z - lowest) for z in stations.altitudes]
            return [v + shift for v in values]
        stations.change(when, new)

    def write(self):
        # The vapour pressure follows a temperature the weather set: the
        # file's relative humidity times the saturation at the new
        # temperature (a winter's vapour pressure would stand above the
        # saturation of -15 deg C).
        vapour, humidity = self.files.get("vapor_pressure"), self.files.get("air_humidity")
        if vapour is not None and humidity is not None and self.temperature_set:
            temperatures = self.files["temperature"]

            def new(date, values):
                t = temperatures.values_on(date)
                rh = humidity.values_on(date)
                if t is None or rh is None or len(t) != len(values) or len(rh) != len(values):
                    return values
                return [round(min(max(h, 0.05), self.humidity_cap) * saturation_vapour_pressure(x), 2)
                        if v >= 0.0 else v for v, h, x in zip(values, rh, t)]
            vapour.change(lambda d: d in self.temperature_set, new)
        for f in self.files.values():
            f.write()


def between(first, last):
    """Days from (month, day) `first` to `last` of every year."""
    return lambda d: first <= (d.month, d.day) <= last


def on(month, day):
    return lambda d: (d.month, d.day) == (month, day)


def always(_):
    return True


def wet(f):
    f.precipitation(always, factor=2.5)


def eight_mm_a_day(f):
    f.precipitation(always, value=8.0)


def storm_after_a_dry_spell(f):
    f.precipitation(between((6, 1), (7, 30)), value=0.0)
    f.precipitation(on(7, 31), value=250.0)


def drought(f):
    f.precipitation(always, factor=0.25)


def heat_then_rain(f):
    f.temperature(between((7, 21), (8, 10)), shift=12.0)
    f.precipitation(between((7, 21), (8, 10)), value=0.0)
    f.precipitation(on(8, 11), value=200.0)


def frost_and_thaw(f):
    f.precipitation(between((1, 1), (2, 28)), value=0.0)
    f.temperature(between((1, 1), (1, 10)), valley=6.0)
    f.temperature(between((1, 11), (2, 1)), valley=-15.0)
    f.temperature(on(2, 2), valley=8.0)
    f.precipitation(on(2, 2), value=80.0)
    f.temperature(between((2, 3), (2, 28)), valley=6.0)


def thaw_over_the_aquifer(f):
    f.humidity_cap = 0.9
    f.precipitation(between((1, 1), (3, 10)), value=0.0)
    f.temperature(between((1, 1), (1, 10)), valley=6.0)
    f.temperature(between((1, 11), (3, 2)), valley=-12.0)
    f.temperature(between((3, 3), (3, 10)), everywhere=1.0)
    f.precipitation(on(3, 3), value=60.0)


def late_thaw_over_the_aquifer(f):
    f.humidity_cap = 0.9
    f.precipitation(between((2, 1), (3, 31)), value=0.0)
    f.temperature(between((2, 1), (3, 20)), valley=-18.0)
    f.temperature(between((3, 21), (3, 31)), everywhere=3.0)
    f.precipitation(on(3, 21), value=30.0)


def cold_snowy_winter(f):
    f.temperature(between((1, 1), (2, 28)), valley=-8.0)
    f.precipitation(between((1, 1), (2, 28)), value=16.0)


def rain_on_snow(f):
    f.temperature(between((1, 1), (3, 10)), valley=-6.0)
    f.precipitation(between((1, 1), (3, 10)), value=10.0)
    f.temperature(between((3, 11), (3, 20)), valley=5.0)
    f.precipitation(on(3, 11), value=100.0)
    f.precipitation(between((3, 12), (3, 20)), value=0.0)


def rain_near_zero(f):
    f.temperature(between((1, 1), (2, 10)), everywhere=5.0)
    f.precipitation(between((1, 1), (2, 28)), value=0.0)
    f.temperature(between((2, 11), (2, 28)), everywhere=1.0)
    f.precipitation(on(2, 11), value=60.0)


def lake_refilled(f):
    f.precipitation(on(8, 15), value=200.0)


class Weather:
    def __init__(self, name, description, forcing=None, soil_method=None, claims=None):
        self.name = name
        self.description = description
        self.forcing = forcing  # function of a Forcing; None: as it ships
        self.soil_method = soil_method  # halvovzo's [unsatzon_model] method
        # halvovzo's irrigation rule for every cell outside the lake
        self.claims = claims


WEATHERS = [
    Weather("example", "the example as it ships (the snow survey of 1 February on)"),
    Weather("wet", "precipitation x2.5 every day", wet),
    Weather("8mm", "8 mm every day at every station", eight_mm_a_day),
    Weather("storm", "dry 1 June to 30 July, then 250 mm at every station on 31 July",
            storm_after_a_dry_spell),
    Weather("drought", "a quarter of the precipitation every day", drought),
    Weather("heat", "21 July to 10 August 12 K warmer and dry, then 200 mm on 11 August",
            heat_then_rain),
    Weather("frost", "1-10 Jan +6 C dry, 11 Jan-1 Feb -15 C dry, 2 Feb 80 mm at +8 C, "
            "3-28 Feb +6 C dry (valley station)", frost_and_thaw),
    Weather("thaw-aquifer", "1-10 Jan +6 C dry, 11 Jan-2 Mar -12 C dry (valley station), "
            "3 Mar 60 mm at +1 C, 4-10 Mar +1 C dry (every station), vapour pressure at most "
            "90 % of saturation", thaw_over_the_aquifer),
    Weather("thaw-late", "1 Feb-20 Mar -18 C dry (valley station), 21 Mar 30 mm at +3 C, "
            "22-31 Mar +3 C dry (every station), vapour pressure at most 90 % of saturation",
            late_thaw_over_the_aquifer),
    Weather("frost-m3", "frost under soil method 3 (dynamic sub-steps)", frost_and_thaw,
            soil_method=3),
    Weather("snowy", "1 Jan-28 Feb -8 C (valley station) and 16 mm of snow a day",
            cold_snowy_winter),
    Weather("snowy-m3", "snowy under soil method 3 (dynamic sub-steps)", cold_snowy_winter,
            soil_method=3),
    Weather("rain-on-snow", "1 Jan-10 Mar -6 C and 10 mm of snow a day, 11 Mar 100 mm at "
            "+5 C, then +5 C dry to 20 Mar (valley station)", rain_on_snow),
    Weather("rain-near-0", "1 Jan-10 Feb +5 C dry, 11 Feb 60 mm at +1 C, then +1 C dry to "
            "28 Feb (every station)", rain_near_zero),
    Weather("lake", "every cell outside the lake claims 30 mm a day in July and August "
            "(halvovzo), 200 mm at every station on 15 August", lake_refilled,
            claims="starting from 7 1 with 30 mm 62 times every 1 days"),
]


# --- control files ----------------------------------------------------------


class SetupError(Exception):
    pass


def replace_once(text, pattern, replacement, what):
    new, count = re.subn(pattern, replacement, text, count=1, flags=re.M)
    if count != 1:
        raise SetupError(f"the control file has no {what}")
    return new


def statistics_code(text, table, code):
    """The statistics code after a table's name on its line."""
    return replace_once(text, r"^(" + re.escape(table) + r"\s+)\d+", r"\g<1>" + str(code),
                        f"line '{table} <code>'")


def write_code(text, name, code):
    """The write code on the line after the line that names a grid."""
    return replace_once(text, r"^(" + re.escape(name) + r"\b[^\n]*\n\s*)\d+",
                        r"\g<1>" + str(code), f"write code after '{name}'")


def standard_grid_code(text, name, code):
    return replace_once(text, r"^(" + re.escape(name) + r"\b[^\n]*writecode\s*=\s*)\d+",
                        r"\g<1>" + str(code), f"standard grid '{name}' with a writecode")


def section_text(text, section):
    match = re.search(r"^\[" + re.escape(section) + r"\]\s*\n(.*?)(?=^\[|\Z)", text,
                      flags=re.M | re.S)
    return match.group(1) if match else None


def section_line(text, section, index):
    """(start, end) of the index-th value line (0: the flow control) of a
    section: lines that are neither empty nor comments."""
    match = re.search(r"^\[" + re.escape(section) + r"\]\s*\n", text, flags=re.M)
    if not match:
        raise SetupError(f"the control file has no section [{section}]")
    position = match.end()
    seen = -1
    while position < len(text) and text[position] != "[":
        end = text.find("\n", position)
        end = len(text) if end < 0 else end
        line = text[position:end]
        if line.strip() and not line.lstrip().startswith("#"):
            seen += 1
            if seen == index:
                return position, end
        position = end + 1
    raise SetupError(f"[{section}] has no line {index + 1}")


def section_value(text, section, index, value):
    """The first word of the index-th value line of a section set to `value`."""
    start, end = section_line(text, section, index)
    return text[:start] + re.sub(r"\S+", str(value), text[start:end], count=1) + text[end:]


def append_to_section(text, section, lines):
    """`lines` after the last value line of a section."""
    start = re.search(r"^\[" + re.escape(section) + r"\]\s*\n", text, flags=re.M)
    if not start:
        raise SetupError(f"the control file has no section [{section}]")
    following = re.search(r"^\[", text[start.end():], flags=re.M)
    end = start.end() + following.start() if following else len(text)
    body = text[start.end():end]
    last = max((m.end() for m in re.finditer(r"^[ \t]*[^#\s][^\n]*\n?", body, flags=re.M)),
               default=0)
    cut = start.end() + last
    if not text[:cut].endswith("\n"):
        lines = "\n" + lines
    return text[:cut] + lines + text[cut:]


def step_minutes(control):
    match = re.search(r"^\$set\s+\$step\s*=\s*(\d+)", control, flags=re.M)
    return float(match.group(1)) if match else 1440.0


# --- programs ----------------------------------------------------------------


class Program:
    def __init__(self, name, binary, example, control, output):
        self.name = name
        self.binary = binary  # program of the build
        self.example = example  # folder under examples/
        self.control = control
        self.output = output  # output folder in the copy


PROGRAMS = [
    Program("halvovzo", "halvovzo", "small_basin", "small_basin.ctl", "output"),
    Program("halvovcz", "halvovcz", "small_basin", "small_basin_topmodel.ctl", "output_topmodel"),
    Program("glacier", "halvovzo", "glacier_basin", "glacier_basin.ctl", "output"),
]


def applies(program, weather):
    # Soil method 3 is a variant of halvovzo's layered soil on the example.
    return weather.soil_method is None or program.name == "halvovzo"


def prepare_control(program, weather, control):
    """The copy's control file: the outputs the figures need, the snow
    survey off in a changed weather, the weather's soil method and claims."""
    if program.name == "halvovzo":
        control = statistics_code(control, "etr.sta", 2001)
        control = write_code(control, "theta.stack", 2)
        control = write_code(control, "gwbal2.asc", 13)
        control = standard_grid_code(control, "surfstor.asc", 2)
        if weather.soil_method == 3:
            # The dynamic sub-steps, no shorter than a minute; their count
            # is written nowhere.
            control = section_value(control, "unsatzon_model", 2, 3)
            control = append_to_section(
                control, "unsatzon_model", "60              minimum dynamic time step [s]\n"
                "soil_substeps.sta 0\nsubsteps.asc\n0\n")
        if weather.claims is not None:
            control = replace_once(control, r"starting from \d+ \d+ with [^\n]*", weather.claims,
                                   "irrigation rule 'starting from ...'")
    elif program.name == "halvovcz":
        control = statistics_code(control, "etr.sta", 2001)
    else:
        # The grids of the glacier example's balance: every day's firn
        # stack and firn melt (the update of 30 September), the soil at
        # every year's end, the soil's runoff summed per month, the layers'
        # water contents every day.
        for name, code in (("firn.stk", 2), ("firn_melt.asc", 2), ("sb1.asc", 7),
                           ("qd.asc", 30), ("qi.asc", 30), ("deltagw.asc", 30),
                           ("theta.stack", 2)):
            control = write_code(control, name, code)
    if weather.forcing is not None and section_text(control, "data_assimilation") is not None:
        control = section_value(control, "data_assimilation", 0, 0)
    return control


def claim_everywhere_but_the_lake(folder):
    """The irrigation grid with entry 1 on every basin cell outside the lake."""
    header, zones = read_grid(os.path.join(folder, "zone.asc"))
    _, lake = read_grid(os.path.join(folder, "lake_codes.asc"))
    ncols = int(float(header["ncols"]))
    lines = [f"{k} {v}" for k, v in header.items()]
    codes = ["1" if z != NODATA and z > 0 and not l > 0 else "0" for z, l in zip(zones, lake)]
    for r in range(len(codes) // ncols):
        lines.append(" ".join(codes[r * ncols:(r + 1) * ncols]))
    with open(os.path.join(folder, "irrigation.asc"), "w") as f:
        f.write("\n".join(lines) + "\n")


# --- reading outputs -----------------------------------------------------------


def read_stack(path):
    """The levels 0..n of every cell, cell after cell: (n + 1, values)."""
    with open(path) as f:
        header = {}
        for _ in range(12):
            key, value = f.readline().split()
            header[key] = float(value)
        values = [float(v) for v in f.read().split()]
    return int(header["numlevels"]) + 1, values


def read_table(path):
    """Column names of the first line and the dated rows: (date, values)."""
    with open(path) as f:
        lines = f.read().splitlines()
    names = lines[0].split("\t") if lines else []
    rows = []
    for line in lines[1:]:
        words = line.split()
        if len(words) < 5 or not re.fullmatch(r"\d{4}", words[0]):
            continue
        try:
            date = datetime.date(int(words[0]), int(words[1]), int(words[2]))
            rows.append((date, [float(w) for w in words[4:]]))
        except ValueError:
            continue
    return names, rows


def column(path, name=None):
    """One column of a table by its name (the last, the basin's, when None)."""
    names, rows = read_table(path)
    index = -1
    if name is not None:
        heads = [n.strip().strip('"') for n in names[4:]]
        if name not in heads:
            raise SetupError(f"{os.path.basename(path)} has no column {name}")
        index = heads.index(name)
    return [(date, values[index]) for date, values in rows]


def total(path, name=None):
    return sum(v for _, v in column(path, name))


def mean_over(values, cells):
    return sum(values[i] for i in cells) / len(cells)


def storage_section(path, section):
    with open(path) as f:
        text = f.read()
    part = text.split("[" + section + "]", 1)
    return part[1].split("\n[", 1)[0] if len(part) == 2 else None


def labelled(section, label):
    """Numbers of the lines "<number> (<label>[<i>])", by i."""
    return {int(index): float(value) for value, index in re.findall(
        r"^(\S+)\s+\(" + re.escape(label) + r"\[(\d+)\]\)", section, flags=re.M)}


def labelled_line(section, label):
    """The numbers of the line labelled "(<label>...)"."""
    match = re.search(r"^([^(\n]*)\(" + re.escape(label), section, flags=re.M)
    return [float(w) for w in match.group(1).split()] if match else None


def linear_store(outflow, step, constant):
    """Water [mm] of a linear store of `constant` whose outflow of a step of
    `step` was `outflow`: the sum of its future outflows."""
    e = math.exp(-step / constant) if constant > 0 else 0.0
    return outflow * e / (1.0 - e) if e < 1.0 else 0.0


def channel_water(state_path, control, shares):
    """Water in the channels of the routing's state [mm over the basin]: per
    channel the queue beyond the step's own sub-intervals, the translation
    balance and the main and flood-plain linear stores of its
    sub-channels, weighted by the channel's share of the basin."""
    section = storage_section(state_path, "routing_model")
    if section is None:
        return 0.0
    routing = section_text(control, "routing_model") or ""
    params = {}
    for code, body in re.findall(r"^OL\s+(\d+)\s*\(([^)]*)\)", routing, flags=re.M):
        values = dict(re.findall(r"(\w+)\s*=\s*([-\d.eE+]+)", body))
        params[int(code)] = (float(values.get("kh", 1.0)), float(values.get("kv", 1.0)))
    # The sub-intervals of a step: the fourth word of the section's third
    # line ("1.0 10000.0 20 4 specific discharges ...").
    start, end = section_line(control, "routing_model", 2)
    subintervals = int(float(control[start:end].split()[3]))
    step_hours = step_minutes(control) / 60.0
    lines = section.splitlines()
    water = 0.0
    i = 0
    while i < len(lines):
        head = re.match(r"^\s*0\s+(\d+)\s+\(tracer/flow index and tributary subbasin\)", lines[i])
        if not head:
            i += 1
            continue
        # The position of the channel's subbasin: the codes in their order.
        position = int(head.group(1))
        codes = sorted(shares)
        code = codes[position - 1] if 0 < position <= len(codes) else None
        queue = []
        i += 1
        while i < len(lines) and "(" not in lines[i]:
            queue += [float(w) for w in lines[i].split()]
            i += 1
        # The tracers' queues, if any, come before the sub-channels.
        while i < len(lines) and ("(" not in lines[i] or "(tracer/flow index" in lines[i]):
            i += 1
        qaus, balance = [], []
        while i < len(lines) and "(wqtab[" in lines[i]:
            numbers = [float(w) for w in lines[i].split("(")[0].split()]
            if ".Qaus[" in lines[i]:
                qaus.append(numbers)
            elif ".balance[" in lines[i]:
                balance.append(numbers)
            i += 1
        kh, kv = params.get(code, (1.0, 1.0))
        main = math.exp(-1.0 / kh) ** step_hours if kh > 0 else 0.0
        plain = math.exp(-1.0 / kv) ** step_hours if kv > 0 else 0.0
        n = max(len(qaus), 1)
        segment = (len(queue) - subintervals) // n if queue else 0
        content = 0.0
        for e, out in enumerate(qaus):
            line = balance[e] if e < len(balance) else [0.0] * (subintervals + 2)
            flood = line[:subintervals]
            end = int(line[-1])
            content += sum(queue[l - 1] for l in range(e * segment + subintervals + 1, end + 1)
                           if 0 < l <= len(queue))
            content += line[subintervals] if len(line) > subintervals + 1 else 0.0
            for s, q in enumerate(out[:subintervals]):
                f = flood[s] if s < len(flood) else 0.0
                for part, factor in ((q - f, main), (f, plain)):
                    if factor < 1.0:
                        content += part * factor / (1.0 - factor)
        water += content / subintervals * shares.get(code, 0.0)
    return water


def routing_areas(control, shares):
    """Per routing subbasin code (a TG block of the descriptions) the share
    of the basin its flow is counted over: its own and every subbasin routed
    into it, divided by the block's area factor AF."""
    routing = section_text(control, "routing_model") or ""
    blocks = {}  # code -> (area factor, the codes of its OL channels)
    code = None
    for kind, number, body in re.findall(r"^(TG|OL)\s+(\d+)\s*\(([^)]*)\)", routing, flags=re.M):
        if kind == "TG":
            code = int(number)
            factor = re.search(r"AF\s*=\s*([-\d.eE+]+)", body)
            blocks[code] = (float(factor.group(1)) if factor else 1.0, [])
        elif code is not None:
            blocks[code][1].append(int(number))

    def accumulated(c, seen=()):
        if c not in blocks or c in seen:
            return shares.get(c, 0.0)
        return shares.get(c, 0.0) + sum(accumulated(j, seen + (c,)) for j in blocks[c][1]
                                        if j != c)
    return {c: accumulated(c) / blocks[c][0] for c in blocks}


def irrigation_debts(state_path, control, basin):
    """Irrigation water the cells received that the rivers and reservoirs
    have not given yet [mm over the basin]: it counts against their water."""
    section = storage_section(state_path, "routing_model")
    if section is None:
        return 0.0
    debt = sum(basin.cubic_metres_to_mm(float(v)) for v in re.findall(
        r"^(\S+)\s+\(irrigation owed by reservoir \d+\)", section, flags=re.M))
    rivers = labelled_line(section, "irrigation water owed by the rivers")
    if rivers:
        # By position (the subbasins in their order): a routing subbasin's
        # debt is in the flow of its outlet, a tributary's over its own area.
        areas = routing_areas(control, basin.shares)
        codes = sorted(basin.shares)
        for position, owed in enumerate(rivers):
            code = codes[position] if position < len(codes) else None
            debt += owed * areas.get(code, basin.shares.get(code, 0.0))
    return debt


class Basin:
    """The cells of a run's basin (the zone grid not no-data, row by row
    from the north) and each subbasin's share of them."""

    def __init__(self, folder):
        header, self.zones = read_grid(os.path.join(folder, "zone.asc"))
        self.ncols = int(float(header["ncols"]))
        self.nrows = int(float(header["nrows"]))
        self.cells = [i for i, z in enumerate(self.zones) if z != NODATA]
        self.cell_area = float(header["cellsize"]) ** 2  # [m2]
        self.area = len(self.cells) * self.cell_area
        counts = {}
        for i in self.cells:
            counts[int(self.zones[i])] = counts.get(int(self.zones[i]), 0) + 1
        self.shares = {code: n / len(self.cells) for code, n in counts.items()}

    def mean(self, values):
        return mean_over(values, self.cells)

    def cubic_metres_to_mm(self, volume):
        return volume / self.area * 1000.0

    def name(self, i):
        return f"({i // self.ncols}, {i % self.ncols})"


# --- figures ---------------------------------------------------------------------


def soil_residual_contents(control):
    """theta_res per layer 1..n of every soil code of the soil table."""
    table = section_text(control, "soil_table") or ""
    contents = {}
    for code, body in re.findall(r"^\s*(\d+)\s+\S+\s*\{([^}]*)\}", table, flags=re.M):
        fields = {k: v.split() for k, v in re.findall(r"(\w+)\s*=\s*([^;]*);", body)}
        layers = [int(float(x)) for x in fields.get("layers", [])]
        residual = [float(x) for x in fields.get("theta_res", [])]
        per_layer = []
        for count, theta in zip(layers, residual):
            per_layer += [theta] * count
        contents[float(code)] = per_layer
    return contents


def layers_below_residual(stack_path, soils, residual):
    """(layers, cells) of a stack of water contents below theta_res."""
    levels, values = read_stack(stack_path)
    layers = cells = 0
    for cell, soil in enumerate(soils):
        per_layer = residual.get(soil)
        if not per_layer:
            continue
        below = sum(1 for level in range(1, levels)
                    if level <= len(per_layer)
                    and values[cell * levels + level] < per_layer[level - 1])
        layers += below
        cells += 1 if below else 0
    return layers, cells


def month_ends(dates):
    return [d for d in dates if (d + datetime.timedelta(days=1)).day == 1]


def dated_name(stem, date):
    return f"{stem}_{date:%Y%m%d}.024"


def dated_file(folder, name, date):
    """A grid or stack written after the step of `date`: its name cut to
    four characters, or to its first dot where another dated grid shares
    those four."""
    for stem in (name.split(".")[0], name[:4]):
        path = os.path.join(folder, dated_name(stem, date))
        if os.path.exists(path):
            return path
    raise SetupError(f"no {name} of {date}")


def residual_figures(figures, out, folder, control):
    """Layers below theta_res at the end and at every month's end."""
    _, soils = read_grid(os.path.join(folder, "soil.asc"))
    residual = soil_residual_contents(control)
    if not residual:
        raise SetupError("no soil table with theta_res")
    figures["below residual"] = "%d (%d)" % layers_below_residual(
        os.path.join(out, "theta.stack"), soils, residual)
    worst = None
    for date in month_ends(figures["dates"]):
        try:
            path = dated_file(out, "theta.stack", date)
        except SetupError:
            continue
        layers, cells = layers_below_residual(path, soils, residual)
        if worst is None or layers > worst[0]:
            worst = (layers, cells, date)
    figures["below residual at month ends"] = (
        "%d (%d) %s" % (worst[0], worst[1], f"{worst[2]:%m-%d}") if worst and worst[0] else
        ("0" if worst else "-"))


def river_cells(out):
    """Every valley and lake river cell of a run's exfiltration tables: its
    name "(row, column)" and its days as (date, value [mm]) pairs."""
    for table in ("valley_exfiltration.txt", "lake_exfiltration.txt"):
        names, rows = read_table(os.path.join(out, table))
        for k, name in enumerate(names[4:]):
            if not name.startswith("EX/"):
                continue
            column_, row = (int(x) for x in name.split("/")[1:3])
            yield f"({row - 1}, {column_ - 1})", [(d, v[k]) for d, v in rows]


def lag_figures(figures, out, precipitation):
    """River cells with a day over LAG_AFTER after a day under LAG_BEFORE,
    not on a day of heavy rain."""
    heavy = {date for date, p in precipitation if p >= HEAVY_RAIN}
    cells = set()
    largest = None
    for cell, days in river_cells(out):
        for (_, before), (date, after) in zip(days, days[1:]):
            if before < LAG_BEFORE and after > LAG_AFTER and date not in heavy:
                cells.add(cell)
                if largest is None or after > largest[0]:
                    largest = (after, before, cell, date)
    figures["lags"] = str(len(cells))
    figures["largest lag"] = ("%s %s %.1f after %.1f mm" % (
        largest[2], f"{largest[3]:%m-%d}", largest[0], largest[1]) if largest else "-")


def saw_figures(figures, out):
    """River cells whose exfiltration saws: SAW_TURNS day-to-day changes in
    a row, each over SAW_SIZE and each against the one before, and the
    cell with the longest such run."""
    cells = set()
    longest = None
    for cell, days in river_cells(out):
        turns, previous = 0, 0.0
        for i in range(1, len(days)):
            change = days[i][1] - days[i - 1][1]
            if abs(change) > SAW_SIZE:
                turns = turns + 1 if turns > 0 and (change > 0.0) != (previous > 0.0) else 1
            else:
                turns = 0
            previous = change
            if turns >= SAW_TURNS:
                cells.add(cell)
                if longest is None or turns > longest[0]:
                    longest = (turns, cell, days[i - turns][0])
    figures["saws"] = str(len(cells))
    figures["longest saw"] = ("%s from %s, %d turns" % (
        longest[1], f"{longest[2]:%m-%d}", longest[0]) if longest else "-")


def pulse_figures(figures, out, precipitation):
    """River cell days more than PULSE_ABOVE above the day before and the
    day after: those on a day of heavy rain over the basin (the river
    answering a storm on its day) apart from the others, and of these the
    ones the day after a day of heavy rain."""
    heavy = {date for date, p in precipitation if p >= HEAVY_RAIN}
    count = after_storm = on_storm = 0
    largest = None
    for cell, days in river_cells(out):
        for (before_date, before), (date, day), (_, after) in zip(days, days[1:], days[2:]):
            if day > before + PULSE_ABOVE and day > after + PULSE_ABOVE:
                if date in heavy:
                    on_storm += 1
                    continue
                count += 1
                if before_date in heavy:
                    after_storm += 1
                if largest is None or day > largest[0]:
                    largest = (day, before, after, cell, date)
    figures["pulses"] = "%d (%d after a storm day)" % (count, after_storm) if count else "0"
    figures["storm-day pulses"] = str(on_storm)
    figures["largest pulse"] = ("%s %s %.1f, %.1f, %.1f mm" % (
        largest[3], f"{largest[4]:%m-%d}", largest[1], largest[0], largest[2])
        if largest else "-")


def slope_water_figures(figures, out, folder, basin):
    """The largest part of a cell's water on the slopes standing above the
    ground of every neighbouring basin cell [m], over every day."""
    _, ground = read_grid(os.path.join(folder, "dem.asc"))
    inside = set(basin.cells)
    highest_neighbour = {}
    for i in basin.cells:
        r, c = divmod(i, basin.ncols)
        around = [ground[(r + dr) * basin.ncols + c + dc]
                  for dr in (-1, 0, 1) for dc in (-1, 0, 1)
                  if (dr or dc) and 0 <= r + dr < basin.nrows and 0 <= c + dc < basin.ncols
                  and (r + dr) * basin.ncols + c + dc in inside]
        if around:
            highest_neighbour[i] = max(around)
    best = (0.0, None, None)
    for date in figures["dates"]:
        _, water = read_grid(dated_file(out, "surfstor.asc", date))
        for i, top in highest_neighbour.items():
            w = water[i]
            if w > 0.0:
                above = min(w / 1000.0, ground[i] + w / 1000.0 - top)
                if above > best[0]:
                    best = (above, i, date)
    figures["water above neighbours"] = "%.3f" % best[0]
    figures["water above neighbours where"] = (
        "%s %s" % (basin.name(best[1]), f"{best[2]:%m-%d}") if best[0] >= 0.0005 else "-")


def peak_figures(figures, out):
    values = column(os.path.join(out, "routed_discharge.sta"), "3")
    date, peak = max(values, key=lambda dv: dv[1])
    figures["peak"] = "%.2f" % peak
    figures["peak date"] = f"{date:%m-%d}"


def small_basin_stores(folder, basin, control, state_file, lake_cells, step):
    """Every store of halvovzo's example [mm over the basin] in the state of
    `folder` (the copy's start state, or the output folder's end state)."""
    path = lambda name: os.path.join(folder, name)
    grid = lambda name: read_grid(path(name))[1]
    stores = {}
    stores["snow"] = basin.mean(grid("snow_solid.asc")) + basin.mean(grid("snow_liquid.asc"))
    stores["canopy"] = basin.mean(grid("is.asc")) + basin.mean(grid("scn_load.asc"))
    levels, theta = read_stack(path("theta.stack"))
    levels_, bottoms = read_stack(path("hgeo.stack"))
    if levels != levels_:
        raise SetupError("theta.stack and hgeo.stack differ in their levels")
    soil = 0.0
    for cell in basin.cells:
        base = cell * levels
        for level in range(1, levels):
            soil += theta[base + level] * (bottoms[base + level - 1] - bottoms[base + level])
    stores["soil"] = soil * 1000.0 / len(basin.cells)
    pond = grid("pond.asc")
    stores["lake"] = sum(pond[i] for i in lake_cells) / len(basin.cells)
    stores["surface"] = basin.mean(grid("surfstor.asc")) + sum(
        pond[i] for i in basin.cells if i not in lake_cells) / len(basin.cells)
    # The deep aquifer: its storage coefficient times its heads, less the
    # exchange with the soil columns that the aquifer computed at the end of
    # the last step and the columns take in the next ("deltagw", m/s).
    coefficient = re.search(r"^gw_storage_coeff_2\s[^\n]*defaultValue\s*=\s*(\S+)", control,
                            flags=re.M)
    if coefficient is None:
        raise SetupError("no default storage coefficient of aquifer layer 2")
    stores["aquifer"] = (float(coefficient.group(1)) * 1000.0 * basin.mean(grid("gwhead2.asc"))
                         - basin.mean(grid("deltagw.asc")) * step * 60.0 * 1000.0)
    stores["rivers"] = (subbasin_store_water(path(state_file), basin, step)
                        + channel_water(path(state_file), control, basin.shares)
                        - irrigation_debts(path(state_file), control, basin))
    return stores


def subbasin_store_water(state_path, basin, step):
    """The subbasins' linear stores of direct flow and interflow (surface
    routing's, or the soil's without it) and the flow-time zones behind the
    outlet's [mm over the basin]."""
    section = storage_section(state_path, "SurfaceRoutingModel")
    soil = storage_section(state_path, "unsatzon_model") or ""
    if section is None:
        section = soil
    kd = labelled_line(soil, "kelsqd in min")
    ki = labelled_line(soil, "kelsqi in min")
    codes = labelled_line(soil, "code")
    if not kd or not ki or not codes:
        raise SetupError(f"no subbasin storage constants in {os.path.basename(state_path)}")
    direct, inter = labelled(section, "QDd[0]"), labelled(section, "QIi[0]")
    water = 0.0
    for n, code in enumerate(codes):
        s = n + 1
        held = linear_store(direct.get(s, 0.0), step, kd[n]) + linear_store(
            inter.get(s, 0.0), step, ki[n])
        water += basin.shares.get(int(code), 0.0) * held
    # Without a flow-time grid (the examples have none) every subbasin has
    # one flow-time zone, whose flow has reached the outlet: no water waits
    # in zones behind it.
    return water


def halvovzo_balance(copy, out, basin, control):
    step = step_minutes(control)
    _, lake = read_grid(os.path.join(copy, "lake_codes.asc"))
    lake_cells = {i for i in basin.cells if lake[i] > 0}
    start = small_basin_stores(copy, basin, control, "soil_storage.txt_0", lake_cells, step)
    end = small_basin_stores(out, basin, control, "soil_storage.txt_0", lake_cells, step)
    terms = {}
    terms["P"] = total(os.path.join(out, "precipitation.sta"))
    sublimation = os.path.join(out, "scn_sublimation.sta")
    terms["ET"] = total(os.path.join(out, "etr.sta")) + (
        total(sublimation) if os.path.exists(sublimation) else 0.0)
    seconds = step * 60.0
    terms["outflow"] = basin.cubic_metres_to_mm(
        total(os.path.join(out, "routed_discharge.sta"), "3") * seconds)
    terms["abstraction"] = sum(
        basin.cubic_metres_to_mm(total(os.path.join(out, name)) * seconds)
        for name in sorted(os.listdir(out)) if re.fullmatch(r"abstraction_\d+\.txt", name))
    # The aquifer's balance (storage change less its inflows) summed over the
    # run: on the fixed-head cells the water that leaves there.
    fixed_file = re.search(r"^(\S+)\s+gw_boundary_fix_h_2\b", control, flags=re.M)
    _, fixed = read_grid(os.path.join(copy, fixed_file.group(1)))
    _, aquifer_balance = read_grid(os.path.join(out, "gwbal2.sum"))
    terms["groundwater out"] = -sum(aquifer_balance[i] for i in basin.cells
                                    if fixed[i] != NODATA) / len(basin.cells)
    return terms, start, end


def halvovcz_stores(folder, basin, control, step):
    path = lambda name: os.path.join(folder, name)
    grid = lambda name: read_grid(path(name))[1]
    stores = {}
    stores["snow"] = (basin.mean(grid("snow_solid_topmodel.asc"))
                      + basin.mean(grid("snow_liquid_topmodel.asc")))
    stores["canopy"] = basin.mean(grid("is_topmodel.asc"))
    product = lambda a, b: [x * y for x, y in zip(grid(a), grid(b))]
    state = storage_section(path("storage_content.txt"), "soil_model")
    if state is None:
        raise SetupError("storage_content.txt has no [soil_model]")
    codes = labelled_line(state, "code")
    deficits = labelled(state, "SDmean")
    direct = labelled(state, "QD")
    constants = labelled_line(state, "k_ELS_QD:")
    stores["soil"] = (basin.mean(product("soil_storage.asc", "available_soil_moisture.asc"))
                      + basin.mean(product("sbia.asc", "nfkia.asc"))
                      + basin.mean(grid("suz.asc")) + basin.mean(grid("sif.asc"))
                      - sum(basin.shares.get(int(code), 0.0) * deficits[n + 1]
                            for n, code in enumerate(codes)))
    stores["rivers"] = sum(
        basin.shares.get(int(code), 0.0) * linear_store(direct[n + 1], step, constants[n])
        for n, code in enumerate(codes)) + channel_water(
            path("storage_content.txt"), control, basin.shares)
    return stores


def halvovcz_balance(copy, out, basin, control):
    step = step_minutes(control)
    terms = {
        "P": total(os.path.join(out, "precipitation.sta")),
        "ET": total(os.path.join(out, "etr.sta")),
        "outflow": basin.cubic_metres_to_mm(
            total(os.path.join(out, "routed_discharge.sta"), "3") * step * 60.0),
    }
    return terms, halvovcz_stores(copy, basin, control, step), halvovcz_stores(
        out, basin, control, step)


def glacier_balance(copy, out, basin, control, dates):
    """The calendar years the run holds whole, from the grids at their ends
    (the glacier example starts from no stored state): snow beside the ice
    and the soil under the ice-free part of a cell, snow and firn on the
    ice part; ice melt and soil freed by the ice come in, the firn that
    turns into ice at the yearly update leaves the snow and firn."""
    grid = lambda name: read_grid(os.path.join(out, name))[1]
    dated = lambda name, date: read_grid(dated_file(out, name, date))[1]
    share = lambda f: min(max(f, 0.0), 1.0)
    years = [y for y in sorted({d.year for d in dates})
             if datetime.date(y - 1, 12, 31) in dates and datetime.date(y, 12, 31) in dates]
    if not years:
        raise SetupError("the run holds no whole calendar year")
    daily = {}
    for table in ("p_rain.sta", "p_snow.sta", "qice.sta", "qglac.sta", "soil_sb2_immo.sta"):
        daily[table] = column(os.path.join(out, table))

    def stores(year):
        end = datetime.date(year, 12, 31)
        f = dated("glacier_fraction.asc", end)
        free = dated("snow_storage.asc", end)
        ice = dated("snow_on_glacier.asc", end)
        soil = dated("sb1.asc", end)
        levels, firn = read_stack(dated_file(out, "firn.stk", end))
        snow = soil_water = 0.0
        for i in basin.cells:
            g = share(f[i])
            snow += (1 - g) * free[i] + g * (ice[i] + firn[i * levels])
            soil_water += (1 - g) * soil[i]
        n = len(basin.cells)
        return {"snow": snow / n, "soil": soil_water / n}

    terms = {"P": 0.0, "outflow": 0.0, "ice melt": 0.0, "soil freed": 0.0, "firn to ice": 0.0}
    for year in years:
        in_year = lambda d: d.year == year
        terms["P"] += sum(v for t in ("p_rain.sta", "p_snow.sta")
                          for d, v in daily[t] if in_year(d))
        terms["ice melt"] += sum(v for d, v in daily["qice.sta"] if in_year(d))
        terms["soil freed"] += sum(v for d, v in daily["soil_sb2_immo.sta"] if in_year(d))
        terms["outflow"] += sum(v for d, v in daily["qglac.sta"] if in_year(d))
        before = dated("glacier_fraction.asc", datetime.date(year - 1, 12, 31))
        after = dated("glacier_fraction.asc", datetime.date(year, 12, 31))
        for month in range(1, 13):
            u = before if month <= 9 else after
            sums = [grid(f"{stem}_{year:04d}{month:02d}.sum") for stem in ("qd", "qi", "deltagw")]
            terms["outflow"] += sum((1 - share(u[i])) * (sums[0][i] + sums[1][i] + sums[2][i])
                                    for i in basin.cells) / len(basin.cells)
        update = datetime.date(year, 9, 30)
        if update in dates:
            levels, firn = read_stack(
                dated_file(out, "firn.stk", update - datetime.timedelta(days=1)))
            melt = dated("firn_melt.asc", update)
            for i in basin.cells:
                oldest = firn[i * levels + levels - 1]
                younger = sum(firn[i * levels + k] for k in range(1, levels - 1))
                terms["firn to ice"] += share(before[i]) * (
                    oldest - max(0.0, melt[i] - younger)) / len(basin.cells)
    start, end = stores(years[0] - 1), stores(years[-1])
    # The glaciers' runoff stores (ice, firn and snow on the ice), empty at
    # the run's start: what melt brought them less the glacier runoff.
    held = 0.0
    inflows = [dict(column(os.path.join(out, t))) for t in
               ("qice.sta", "qfirn.sta", "qsnow_on_glacier.sta")]
    for date, runoff in daily["qglac.sta"]:
        held += sum(inflow.get(date, 0.0) for inflow in inflows) - runoff
        if date == datetime.date(years[0] - 1, 12, 31):
            start["rivers"] = held
        if date == datetime.date(years[-1], 12, 31):
            end["rivers"] = held
    # The ice is a store whose water the balance does not count: what melts
    # from it comes in, what turns into it leaves the snow and firn.
    start["snow"] += terms["ice melt"] - terms["firn to ice"]
    start["soil"] += terms["soil freed"]
    return ({"P": terms["P"], "outflow": terms["outflow"]}, start, end,
            f"{years[0]}-{years[-1]}")


STORES = ["soil", "snow", "canopy", "surface", "lake", "aquifer", "rivers"]
FLUXES = ["P", "ET", "outflow", "abstraction", "groundwater out"]


def number(value, decimals):
    """`value` with `decimals` decimals, 0 without a sign."""
    text = "%.*f" % (decimals, value)
    return text[1:] if re.fullmatch(r"-0\.0*", text) else text


def balance_figures(figures, program, copy, out, basin, control):
    if program.name == "halvovzo":
        terms, start, end = halvovzo_balance(copy, out, basin, control)
        span = None
    elif program.name == "halvovcz":
        terms, start, end = halvovcz_balance(copy, out, basin, control)
        span = None
    else:
        terms, start, end, span = glacier_balance(copy, out, basin, control, figures["dates"])
    balance = {}
    for name in FLUXES:
        if name in terms:
            balance[name] = terms[name]
    for name in STORES:
        if name in start:
            balance["d " + name] = end[name] - start[name]
    residual = terms["P"] - sum(terms.get(n, 0.0) for n in FLUXES[1:]) - sum(
        end[n] - start[n] for n in start)
    balance["residual"] = residual
    figures["balance"] = {k: number(v, 4 if k == "residual" else 2) for k, v in balance.items()}
    if span:
        figures["balance span"] = span


def take_figures(program, copy, out, figures):
    """Every figure of a run that ended well; a figure its outputs cannot
    give is '?' with a note."""
    with open(os.path.join(copy, program.control)) as f:
        control = f.read()
    basin = Basin(copy)
    dates = []
    for table in ("precipitation.sta", "p_rain.sta"):
        if os.path.exists(os.path.join(out, table)):
            dates = [d for d, _ in column(os.path.join(out, table))]
            break
    figures["dates"] = dates
    steps = [("balance", lambda: balance_figures(figures, program, copy, out, basin, control))]
    if program.name == "halvovzo":
        steps += [("lags", lambda: lag_figures(
                      figures, out, column(os.path.join(out, "precipitation.sta")))),
                  ("saws", lambda: saw_figures(figures, out)),
                  ("pulses", lambda: pulse_figures(
                      figures, out, column(os.path.join(out, "precipitation.sta")))),
                  ("water above neighbours",
                   lambda: slope_water_figures(figures, out, copy, basin))]
    if program.name in ("halvovzo", "glacier"):
        steps.append(("below residual", lambda: residual_figures(figures, out, copy, control)))
    if program.name in ("halvovzo", "halvovcz"):
        steps.append(("peak", lambda: peak_figures(figures, out)))
    for name, step in steps:
        try:
            step()
        except Exception as error:  # a figure the outputs cannot give: said, not fatal
            figures[name] = "?"
            figures.setdefault("notes", []).append(f"{name}: {type(error).__name__}: {error}")
    del figures["dates"]


# --- builds ----------------------------------------------------------------------


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, capture_output=True,
                          text=True).stdout.strip()


def base_commit(given):
    if given:
        try:
            return git("rev-parse", "--verify", given + "^{commit}")
        except subprocess.CalledProcessError:
            raise SystemExit(f"compare-weathers: no commit {given}")
    branch = subprocess.run(["git", "-C", ROOT, "symbolic-ref", "--short", "-q", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    if branch == "main":
        raise SystemExit("compare-weathers: HEAD is on main, where the script cannot tell "
                         "where a change started: give --base <commit> (for example --base "
                         "HEAD^, or the commit the stop started from)")
    try:
        return git("merge-base", "HEAD", "main")
    except subprocess.CalledProcessError:
        raise SystemExit("compare-weathers: no merge-base of HEAD with main: give --base")


def run_logged(command, log, cwd=None):
    with open(log, "a") as f:
        f.write("$ " + " ".join(command) + "\n")
        f.flush()
        return subprocess.run(command, cwd=cwd, stdout=f, stderr=subprocess.STDOUT).returncode


def build(source, folder, jobs):
    """Builds halvovzo and halvovcz of `source` in Release in folder/build;
    returns the folder of the programs."""
    build_dir = os.path.join(folder, "build")
    log = os.path.join(folder, "build.log")
    os.makedirs(folder, exist_ok=True)
    configure = ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DHALVO_BUILD_TESTS=OFF", "-DHALVO_BUILD_BENCH=OFF", "-DHALVO_PCH=OFF"]
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    start = time.monotonic()
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        if run_logged(configure, log) != 0:
            raise SystemExit(f"compare-weathers: configuring {source} failed, see {log}")
    if run_logged(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "halvovzo",
                   "halvovcz"], log) != 0:
        raise SystemExit(f"compare-weathers: building {source} failed, see {log}")
    print(f"built {source} in {build_dir} ({time.monotonic() - start:.0f} s)", flush=True)
    return os.path.join(build_dir, "app")


class Build:
    def __init__(self, label, description, source, programs):
        self.label = label
        self.description = description
        self.source = source  # its examples are source/examples
        self.programs = programs  # folder of halvovzo and halvovcz


def prepare_builds(args):
    base = base_commit(args.base)
    head = git("rev-parse", "HEAD")
    changed = git("status", "--porcelain", "--untracked-files=no")
    new = Build("new", "the working tree at %s%s" % (
        head[:12], " with uncommitted changes" if changed else ""), ROOT,
        build(ROOT, os.path.join(OUT, "build-work"), args.jobs))
    folder = os.path.join(OUT, "build-" + base[:12])
    source = os.path.join(folder, "src")
    if not os.path.exists(source):
        os.makedirs(folder, exist_ok=True)
        git("worktree", "add", "--detach", source, base)
    elif git("-C", source, "rev-parse", "HEAD") != base:
        raise SystemExit(f"compare-weathers: {source} is not a worktree of {base}")
    if args.base_programs:
        programs = os.path.abspath(args.base_programs)
    elif all(os.path.exists(os.path.join(folder, "build", "app", p))
             for p in ("halvovzo", "halvovcz")):
        programs = os.path.join(folder, "build", "app")
    else:
        programs = build(source, folder, args.jobs)
    for p in ("halvovzo", "halvovcz"):
        if not os.access(os.path.join(programs, p), os.X_OK):
            raise SystemExit(f"compare-weathers: no program {p} in {programs}")
    subject = git("log", "-1", "--format=%s", base)
    return [new, Build("base", f"{base[:12]} {subject}" + (
        f" (programs of {programs})" if args.base_programs else ""), source, programs)]


# --- runs --------------------------------------------------------------------------


RUNNING = set()
RUNNING_LOCK = threading.Lock()


def run_one(build_, weather, program, keep):
    """Runs one copy and takes its figures; returns them."""
    name = f"{build_.label}-{weather.name}-{program.name}"
    copy = os.path.join(OUT, "runs", build_.label, weather.name, program.name)
    results = os.path.join(OUT, "results")
    log = os.path.join(results, name + ".log")
    figures = {"build": build_.label, "weather": weather.name, "program": program.name,
               "log": log}
    shutil.rmtree(copy, ignore_errors=True)
    try:
        shutil.copytree(os.path.join(build_.source, "examples", program.example), copy)
        os.makedirs(os.path.join(copy, program.output), exist_ok=True)
        control_path = os.path.join(copy, program.control)
        with open(control_path) as f:
            control = f.read()
        control = prepare_control(program, weather, control)
        with open(control_path, "w") as f:
            f.write(control)
        if weather.forcing is not None:
            forcing = Forcing(copy)
            weather.forcing(forcing)
            forcing.write()
        if weather.claims is not None and program.name == "halvovzo":
            claim_everywhere_but_the_lake(copy)
    except (SetupError, OSError, KeyError) as error:
        figures["exit"] = "setup"
        figures["notes"] = [f"setup: {error}"]
        return figures
    env = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE")
    start = time.monotonic()
    with open(log, "w") as f:
        process = subprocess.Popen([os.path.join(build_.programs, program.binary),
                                    program.control], cwd=copy, stdout=f,
                                   stderr=subprocess.STDOUT, env=env)
        with RUNNING_LOCK:
            RUNNING.add(process)
        status = process.wait()
        with RUNNING_LOCK:
            RUNNING.discard(process)
    figures["time"] = time.monotonic() - start
    figures["exit"] = status
    if status == 0:
        take_figures(program, copy, os.path.join(copy, program.output), figures)
    if not keep:
        shutil.rmtree(copy, ignore_errors=True)
    return figures


def run_all(builds, weathers, programs, jobs, keep):
    os.makedirs(os.path.join(OUT, "results"), exist_ok=True)
    for b in builds:
        shutil.rmtree(os.path.join(OUT, "runs", b.label), ignore_errors=True)
    # The long runs (halvovzo on the example) first, so that the short ones
    # fill the gaps at the end.
    order = {"halvovzo": 0, "glacier": 1, "halvovcz": 2}
    work = [(b, w, p) for p in sorted(programs, key=lambda p: order[p.name])
            for w in weathers for b in builds if applies(p, w)]
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(run_one, b, w, p, keep): (b, w, p) for b, w, p in work}
        try:
            for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
                b, w, p = futures[future]
                figures = future.result()
                results.append(figures)
                with open(os.path.join(OUT, "results", f"{b.label}-{w.name}-{p.name}.json"),
                          "w") as f:
                    json.dump(figures, f, indent=1, default=str)
                print(f"[{done}/{len(work)}] {b.label:4} {w.name:12} {p.name:8} exit "
                      f"{figures['exit']}" + (f", {figures['time']:.0f} s"
                                              if "time" in figures else ""), flush=True)
        except KeyboardInterrupt:
            for future in futures:
                future.cancel()
            with RUNNING_LOCK:
                for process in RUNNING:
                    process.kill()
            raise
    return results


# --- report ------------------------------------------------------------------------


def table_text(header, rows, markdown):
    if markdown:
        lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        return "\n".join(lines)
    widths = [max(len(str(row[k])) for row in [header] + rows) for k in range(len(header))]
    fmt = lambda row: "  ".join(str(v).ljust(w) for v, w in zip(row, widths)).rstrip()
    return "\n".join([fmt(header), fmt(["-" * w for w in widths])] + [fmt(r) for r in rows])


BALANCE_COLUMNS = FLUXES + ["d " + s for s in STORES] + ["residual"]
FIGURE_COLUMNS = [("lags", "lags"), ("largest lag", "largest lag"),
                  ("saws", "saws"), ("longest saw", "longest saw"),
                  ("pulses", "pulses"), ("storm-day pulses", "storm-day pulses"),
                  ("largest pulse", "largest pulse"),
                  ("water above neighbours", "above neighbours [m]"),
                  ("water above neighbours where", "where"),
                  ("below residual", "< theta_r end"),
                  ("below residual at month ends", "< theta_r month ends"),
                  ("peak", "peak [m3/s]"), ("peak date", "peak day")]


def figure(figures, key):
    if figures is None:
        return "-"
    if figures.get("exit") != 0:
        return "failed"
    if key.startswith("balance:"):
        return figures.get("balance", {}).get(key[8:], "-") if isinstance(
            figures.get("balance"), dict) else figures.get("balance", "-")
    if key == "time":
        return "%.1f" % figures["time"]
    return figures.get(key, "-")


def times_differ(a, b):
    share, seconds = TIME_TOLERANCE
    return abs(a - b) > seconds and abs(a - b) > share * min(a, b)


def report(builds, weathers, programs, results, markdown):
    by = {(r["build"], r["weather"], r["program"]): r for r in results}
    labels = [b.label for b in builds]
    print()
    for b in builds:
        print(f"{b.label}: {b.description}")
    summary = []
    for w in weathers:
        print(f"\n== {w.name}: {w.description}\n")
        runs = [p for p in programs if applies(p, w)]
        header = ["program", "build"] + BALANCE_COLUMNS
        rows = []
        for p in runs:
            for label in labels:
                f = by.get((label, w.name, p.name))
                span = f.get("balance span") if f else None
                rows.append([p.name + (f" {span}" if span else ""), label]
                            + [figure(f, "balance:" + c) for c in BALANCE_COLUMNS])
        print("balance over the run [mm over the basin]\n")
        print(table_text(header, rows, markdown))
        header = ["program", "build"] + [title for _, title in FIGURE_COLUMNS] + ["time [s]"]
        rows = []
        for p in runs:
            for label in labels:
                f = by.get((label, w.name, p.name))
                rows.append([p.name, label] + [figure(f, key) for key, _ in FIGURE_COLUMNS]
                            + [figure(f, "time")])
        print()
        print(table_text(header, rows, markdown))
        differences = []
        for p in runs:
            pair = [by.get((label, w.name, p.name)) for label in labels]
            for f in pair:
                for note in (f or {}).get("notes", []):
                    print(f"note: {f['build']} {p.name}: {note}")
            failed = [label for label, f in zip(labels, pair) if not f or f.get("exit") != 0]
            if failed:
                differences.append(f"{p.name}: the run of {' and '.join(failed)} failed")
                summary.append((w.name, p.name, pair))
                continue
            keys = ["balance:" + c for c in BALANCE_COLUMNS] + [k for k, _ in FIGURE_COLUMNS]
            for key in keys:
                values = [figure(f, key) for f in pair]
                if values[0] != values[1]:
                    differences.append(f"{p.name} {key.replace('balance:', 'balance ')}: "
                                       f"{values[0]} (new), {values[1]} (base)")
            if times_differ(pair[0]["time"], pair[1]["time"]):
                differences.append(f"{p.name} time: {pair[0]['time']:.1f} s (new), "
                                   f"{pair[1]['time']:.1f} s (base)")
            summary.append((w.name, p.name, pair))
        print()
        print("\n".join("* differs: " + d for d in differences) if differences else
              "no figure differs between the builds")
    print("\n== summary (new / base where they differ, flagged *)\n")
    columns = [("balance:residual", "residual [mm]"), ("lags", "lags"), ("saws", "saws"),
               ("pulses", "pulses"), ("storm-day pulses", "storm-day pulses"),
               ("water above neighbours", "above neighbours [m]"),
               ("below residual", "< theta_r end"),
               ("below residual at month ends", "< theta_r month ends"),
               ("peak", "peak [m3/s]"), ("peak date", "peak day"), ("time", "time [s]")]
    rows = []
    for weather, program, pair in summary:
        row = [weather, program]
        for key, _ in columns:
            a, b = (figure(f, key) for f in pair)
            if key == "time":
                ok = all(f and f.get("exit") == 0 for f in pair)
                row.append(f"{a} / {b}" + (" *" if ok and times_differ(
                    pair[0]["time"], pair[1]["time"]) else ""))
            else:
                row.append(a if a == b else f"{a} / {b} *")
        rows.append(row)
    print(table_text(["weather", "program"] + [t for _, t in columns], rows, markdown))
    failed = [r for r in results if r.get("exit") != 0]
    if failed:
        print("\nruns that failed:")
        for r in failed:
            print(f"  {r['build']} {r['weather']} {r['program']}: exit {r['exit']}"
                  + (f", log {r['log']}" if r.get("exit") != "setup" else "")
                  + "".join(f"\n    {n}" for n in r.get("notes", [])))
            if r.get("exit") != "setup" and os.path.exists(r["log"]):
                with open(r["log"], errors="replace") as f:
                    for line in f.read().splitlines()[-3:]:
                        print("    | " + line)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(
        description="Runs the example basins under a set of weathers with this commit's "
                    "build and a base build and prints the balances, lags, slope water, "
                    "dry layers, peaks and times of each and where they differ.")
    parser.add_argument("--base", help="the commit to compare with (default: the merge-base "
                        "of HEAD with main; needed on main)")
    parser.add_argument("--base-programs", metavar="DIR",
                        help="folder of a build of the base commit's halvovzo and halvovcz")
    parser.add_argument("-j", "--jobs", type=int, default=3, help="runs (and build jobs) at "
                        "a time (default 3)")
    parser.add_argument("--weathers", help="comma-separated subset of the weathers (--list)")
    parser.add_argument("--programs", help="comma-separated subset of halvovzo, halvovcz, "
                        "glacier")
    parser.add_argument("--keep", action="store_true", help="keep the run folders")
    parser.add_argument("--markdown", action="store_true", help="print markdown tables")
    parser.add_argument("--list", action="store_true", help="list the weathers and programs")
    args = parser.parse_args()
    if args.list:
        for w in WEATHERS:
            print(f"{w.name:14} {w.description}")
        print()
        for p in PROGRAMS:
            print(f"{p.name:14} {p.binary} on examples/{p.example}/{p.control}")
        return 0

    def subset(given, items, what):
        if not given:
            return items
        names = [n.strip() for n in given.split(",") if n.strip()]
        unknown = [n for n in names if n not in [i.name for i in items]]
        if unknown:
            parser.error(f"no {what} {', '.join(unknown)} (--list names them)")
        return [i for i in items if i.name in names]

    weathers = subset(args.weathers, WEATHERS, "weather")
    programs = subset(args.programs, PROGRAMS, "program")
    if args.jobs < 1:
        parser.error("-j needs 1 or more")
    start = time.monotonic()
    try:
        builds = prepare_builds(args)
    except SystemExit as error:
        print(error, file=sys.stderr)
        return 2
    results = run_all(builds, weathers, programs, args.jobs, args.keep)
    status = report(builds, weathers, programs, results, args.markdown)
    print(f"\n{len(results)} runs in {time.monotonic() - start:.0f} s (-j {args.jobs})")
    return status


if __name__ == "__main__":
    sys.exit(main())
