#!/usr/bin/env python3
"""Writes the example basin examples/small_basin/ (Python 3 standard library only).

A valley of 80 x 60 cells of 100 m draining to the south (its side slopes
cut by spurs with north and south faces), split into three subbasins, with an elevation model, land-use and soil grids and their tables,
a river on the valley floor (depth and width grids for the overland flow),
and one year (2003) of daily weather at three stations: temperature,
precipitation, wind speed, relative humidity, vapour pressure, sunshine
duration and air pressure. Global radiation comes from a regular mesh of
4 x 3 stations 3 km apart around the valley, so that it can be interpolated
across the mesh. The values are made up but plausible for a mid-latitude
hill country and consistent with each other (rainy days are cloudy and
humid); fixed random seeds make every run of this script write the same
files.

The layered-soil example starts from the state its own year leaves behind
(the soil columns, both aquifer layers, the lake and the channels, stored in
examples/small_basin/ and read with the read flags of small_basin.ctl):

    python3 scripts/make-example.py --start-state build/app/halvovzo [--years N]

writes the inputs, then runs the example's year N times (default 5) with the
program given, each time from the end state of the year before, prints how
much the groundwater and soil water changed in every year and stores the last
end state as the start state. Run it when a change of the inputs or of the
model moves the example away from that state.

Run from anywhere:  python3 scripts/make-example.py
"""

import argparse
import datetime
import math
import os
import random
import re
import shutil
import subprocess
import tempfile

NCOLS = 80
NROWS = 60
CELLSIZE = 100.0  # [m]
XLLCORNER = 3500000.0  # [m]
YLLCORNER = 5600000.0  # [m]
NODATA = -9999
YEAR = 2003
LATITUDE = 48.5  # [deg]

HERE = os.path.dirname(os.path.abspath(__file__))
BASIN = os.path.join(HERE, "..", "examples", "small_basin")

# Stations: name, x, y [m], altitude [m].
STATIONS = [
    ("Valley", XLLCORNER + 4050.0, YLLCORNER + 450.0, 410.0),
    ("Slope", XLLCORNER + 1700.0, YLLCORNER + 3300.0, 640.0),
    ("Ridge", XLLCORNER + 6400.0, YLLCORNER + 5100.0, 850.0),
]

# Radiation stations: a regular mesh of columns west to east and rows south
# to north, each station at the lower left corner of a grid cell (the point
# the model takes as the cell's position; the eastern column lies east of the
# grid, the northern row on its northern edge), named by column letter and
# row number ("RadA1" is the south-western one).
MESH_COLUMNS = 4
MESH_ROWS = 3
MESH_SPACING = 3000.0  # [m]
MESH_CELLS = int(MESH_SPACING / CELLSIZE)  # cells between neighbouring stations


def cell_centre(row, col):
    """Centre of a cell; row 1 is the northern row."""
    x = XLLCORNER + (col - 0.5) * CELLSIZE
    y = YLLCORNER + (NROWS - row + 0.5) * CELLSIZE
    return x, y


def cell_corner(row, col):
    """Lower left corner of a cell; row 1 is the northern row."""
    x = XLLCORNER + (col - 1) * CELLSIZE
    y = YLLCORNER + (NROWS - row) * CELLSIZE
    return x, y


def in_basin(row, col):
    """An egg-shaped catchment whose outlet lies in the south."""
    u = (col - 40.5) / 37.0
    v = (row - 31.0) / 29.0
    return u * u * (1.0 + 0.35 * v) + v * v <= 1.0


def elevation(row, col):
    """Valley floor falling to the south with slopes rising to the sides [m].
    Spurs running east to west, between side valleys 1.6 km apart, give the
    slopes faces towards the north and towards the south; they fade out
    towards the valley floor, which keeps its fall to the south."""
    along = (NROWS - row) * 6.0  # towards the head of the valley
    across = abs(col - 40.5) * 7.0
    ripple = 15.0 * math.sin(col / 4.0) * math.cos(row / 5.0)
    spurs = 40.0 * min(1.0, abs(col - 40.5) / 12.0) * math.sin(2.0 * math.pi * row / 16.0)
    return round(400.0 + along + across + ripple + spurs, 1)


def subbasin(row, col):
    """Two headwater subbasins (west 1, east 2) above the outlet subbasin 3."""
    if row > 40:
        return 3
    return 1 if col <= 40 else 2


def land_use(row, col, z):
    """Forest on the high slopes, grassland in between, arable land on the
    floor, open water on the lake's cells."""
    if (row, col) in LAKE_CELLS:
        return 4
    if z > 720.0:
        return 1
    if z > 600.0 or (row + col) % 7 == 0:
        return 2
    return 3


def irrigation_code(row, col):
    """The arable land of subbasin 1 is irrigated (entry 1 of the irrigation
    table, water from the subbasin's lake and river); 0 elsewhere, the lake
    among it."""
    if subbasin(row, col) == 1 and land_use(row, col, elevation(row, col)) == 3:
        return 1
    return 0


def on_river(row, col):
    """The river runs along the valley floor, columns 40 and 41, the lowest
    cells of every row."""
    return col in (40, 41)


def river_depth(row, col):
    """Bankfull depth of the river cells [m]; 0 on the slopes."""
    return 1.0 if on_river(row, col) else 0.0


def river_width(row, col):
    """Width of the river on a river cell [m]; 0 on the slopes."""
    return 5.0 if on_river(row, col) else 0.0


def river_bed_leakage(row, col):
    """Leakage factor of the river bed [1/s]: the valley's river drains a
    column a metre above its bottom within hours; the lake's bed is sealed by
    its sediment (a tenth of that), so a bed the lake leaves gives its water
    up over days. 0 on the slopes."""
    if not on_river(row, col):
        return 0
    return "1e-5" if (row, col) in LAKE_CELLS else "1e-4"


def soil(z):
    return 1 if z < 650.0 else 2


def outlet_row():
    """The southernmost row of the basin."""
    return max(r for r in range(1, NROWS + 1) for c in range(1, NCOLS + 1) if in_basin(r, c))


def fixed_groundwater_head(row, col):
    """Head of the deep aquifer held at the outlet, 3 m below the surface [m];
    free (nodata) elsewhere."""
    if row == outlet_row():
        return "%.1f" % (elevation(row, col) - 3.0)
    return NODATA


# Lake 1: the lowest cells of the valley floor above the outlet of subbasin 1,
# filled up to a common surface; reservoir 1 of the routing is this lake.
LAKE_SURFACE = 541.0  # [m a.s.l.]
LAKE_CELLS = [(37, 40), (38, 40), (39, 39), (39, 40), (40, 38), (40, 39), (40, 40)]


def lake_code(row, col):
    """Lake code 1 on the lake cells, nodata elsewhere."""
    return 1 if (row, col) in LAKE_CELLS else NODATA


def max_ponding(row, col):
    """Water a cell can hold above its ground [m]: up to the lake surface on
    the lake cells, none elsewhere."""
    if (row, col) in LAKE_CELLS:
        return "%.1f" % (LAKE_SURFACE - elevation(row, col))
    return 0


def groundwater_leakage(row, col):
    """Leakage factor between the soil and the deep aquifer below it [1/s]: at
    most 1 m of head difference drives the exchange, so up to 86 mm a day
    rise into the valley soils, as much as the aquifer brings there; the
    lake's bed is sealed by its sediment."""
    return "1e-7" if (row, col) in LAKE_CELLS else "1e-6"


def topographic_index(row, col):
    """A topographic index ln(a / tan(slope)) for the TOPMODEL control file:
    low on the ridges, rising towards the valley floor and downstream, where
    more area drains through a cell over a gentler slope."""
    floor = max(0.0, 1.0 - abs(col - 40.5) / 30.0)  # 1 on the valley floor
    downstream = row / NROWS
    return round(5.0 + 5.0 * floor * floor + 1.5 * downstream, 2)


def write_grid(name, value, folder=BASIN, shape=None):
    """An ASCII grid of `value` over the cells inside the basin, nodata
    elsewhere; `shape` (ncols, nrows, xllcorner, yllcorner, cellsize,
    inside(row, col)) defaults to the example basin's."""
    ncols, nrows, xll, yll, size, inside = shape or (
        NCOLS, NROWS, XLLCORNER, YLLCORNER, CELLSIZE, in_basin)
    lines = [
        "ncols %d" % ncols,
        "nrows %d" % nrows,
        "xllcorner %.1f" % xll,
        "yllcorner %.1f" % yll,
        "cellsize %.1f" % size,
        "nodata_value %d" % NODATA,
    ]
    for row in range(1, nrows + 1):
        cells = []
        for col in range(1, ncols + 1):
            cells.append(str(value(row, col)) if inside(row, col) else str(NODATA))
        lines.append(" ".join(cells))
    with open(os.path.join(folder, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def mesh_stations():
    """The radiation stations: name, x, y [m], altitude [m], mesh column and
    row (0-based), row by row from the south-west."""
    stations = []
    for r in range(MESH_ROWS):
        for c in range(MESH_COLUMNS):
            col = 1 + c * MESH_CELLS
            row = NROWS - r * MESH_CELLS
            x, y = cell_corner(row, col)
            name = "Rad%s%d" % ("ABCDEFGHIJ"[c], r + 1)
            stations.append((name, x, y, elevation(row, col), c, r))
    return stations


def station_header(title, stations=STATIONS):
    blanks = "YY MM DD HH"
    return "\n".join([
        title,
        blanks + " " + " ".join("%.1f" % s[3] for s in stations),
        blanks + " " + " ".join("%.1f" % s[1] for s in stations),
        blanks + " " + " ".join("%.1f" % s[2] for s in stations),
        blanks + " " + " ".join(s[0] for s in stations),
    ]) + "\n"


def days_of_year(year):
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    lengths = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    for month, length in enumerate(lengths, start=1):
        for day in range(1, length + 1):
            yield month, day


def write_station_file(name, title, rows, stations=STATIONS):
    """rows: (month, day, values per station, number format) per day."""
    lines = [station_header(title, stations)]
    for month, day, values, form in rows:
        stamp = "%d %2d %2d 24" % (YEAR, month, day)
        lines.append(stamp + " " + " ".join(form % v for v in values) + "\n")
    with open(os.path.join(BASIN, name), "w") as f:
        f.write("".join(lines))


def day_length_and_top_radiation(n):
    """Astronomical day length [h] and radiation at the top of the
    atmosphere [Wh/m2 per day] of day n at LATITUDE (FAO-56, Allen et al.
    1998, eqs. 21 to 25, 34)."""
    phi = math.radians(LATITUDE)
    declination = 0.409 * math.sin(2.0 * math.pi * n / 365.0 - 1.39)
    distance = 1.0 + 0.033 * math.cos(2.0 * math.pi * n / 365.0)
    sunset = math.acos(-math.tan(phi) * math.tan(declination))
    mj_per_day = 24.0 * 60.0 / math.pi * 0.0820 * distance * (
        sunset * math.sin(phi) * math.sin(declination)
        + math.cos(phi) * math.cos(declination) * math.sin(sunset))
    wh_per_mj = 277.78
    return 24.0 / math.pi * sunset, mj_per_day * wh_per_mj


def saturation_vapour_pressure(t):
    """Magnus formula [hPa] at t [deg C]."""
    return 6.1078 * math.exp(17.27 * t / (t + 237.3))


def write_other_weather(days):
    """Wind, humidity, vapour pressure, sunshine and pressure of the days
    (month, day, wet, station temperatures); returns the relative sunshine
    of every day."""
    rng = random.Random(2004)
    series = {name: [] for name in ("wind", "humidity", "vapour", "sunshine", "pressure")}
    relatives = []
    for n, (month, day, wet, temps) in enumerate(days, start=1):
        # Relative sunshine: overcast rainy days, mostly sunny dry ones.
        relative = rng.uniform(0.0, 0.3) if wet else rng.uniform(0.35, 0.95)
        relatives.append(relative)
        winter = math.cos(2.0 * math.pi * (n - 15) / 365.0)  # 1 in mid-January
        calm = rng.gammavariate(2.0, 1.2)
        weather_pressure = rng.gauss(0.0, 7.0)
        row = {name: [] for name in series}
        for s, t in zip(STATIONS, temps):
            r = min(1.0, max(0.0, relative + rng.gauss(0.0, 0.05)))
            row["sunshine"].append(r)
            humidity = (90.0 if wet else 68.0) + 8.0 * winter + rng.gauss(0.0, 3.0)
            humidity = min(100.0, max(25.0, humidity))
            # The model takes relative humidity as a fraction.
            row["humidity"].append(humidity / 100.0)
            row["vapour"].append(saturation_vapour_pressure(t) * humidity / 100.0)
            # Windier uphill.
            row["wind"].append(calm * (1.0 + 0.002 * (s[3] - 400.0)) + 0.3)
            # Standard atmosphere at the station's altitude plus the day's weather.
            row["pressure"].append(
                1013.25 * (1.0 - 0.0065 * s[3] / 288.15) ** 5.255 + weather_pressure)
        for name in series:
            series[name].append((month, day, row[name]))

    def rows(name, form):
        return [(m, d, values, form) for m, d, values in series[name]]

    write_station_file("wind_speed.dat", "daily mean wind speed [m/s]", rows("wind", "%.1f"))
    write_station_file("air_humidity.dat", "daily mean relative air humidity [-] (0 to 1)",
                       rows("humidity", "%.2f"))
    write_station_file("vapor_pressure.dat", "daily mean vapour pressure [hPa]",
                       rows("vapour", "%.1f"))
    write_station_file("sunshine_duration.dat",
                       "daily relative sunshine duration [-] (hours of sunshine per hour of daylight)",
                       rows("sunshine", "%.2f"))
    write_station_file("air_pressure.dat", "daily mean air pressure [hPa]",
                       rows("pressure", "%.1f"))
    return relatives


def write_radiation(days, relatives):
    """Global radiation of the days at the mesh stations, from the day's
    relative sunshine, a little cloudier over the hills to the north."""
    rng = random.Random(2005)
    stations = mesh_stations()
    rows = []
    for n, ((month, day, _, _), relative) in enumerate(zip(days, relatives), start=1):
        _, top = day_length_and_top_radiation(n)
        values = []
        for s in stations:
            r = relative - 0.04 * s[5] + rng.gauss(0.0, 0.05)
            r = min(1.0, max(0.0, r))
            # Angstrom's relation with the FAO-56 coefficients.
            values.append(top * (0.25 + 0.5 * r))
        rows.append((month, day, values, "%.0f"))
    write_station_file("global_radiation.dat", "daily global radiation [Wh/m2]", rows, stations)


# Climate of a basin: station altitude the values refer to [m], annual mean
# and amplitude of the temperature there [deg C], its lapse rate [K/m] and
# the spread between stations [K], the scale of a wet day's precipitation
# [mm], its increase per metre of altitude [1/m] and its spread between
# stations (lowest and highest factor).
VALLEY_CLIMATE = (400.0, 8.5, 10.0, 0.006, 0.4, 6.0, 0.0008, (0.8, 1.2))


def day_of_weather(rng, n, wet, stations, climate):
    """Temperature and precipitation of day n of the year at the stations
    and whether it is wet: a seasonal cycle with its minimum in mid-January,
    a lapse rate and day-to-day weather shared by all stations; wet and dry
    spells (a two-state Markov chain) with more rain uphill."""
    altitude, mean, amplitude, lapse, spread, scale, uphill, (low, high) = climate
    weather = rng.gauss(0.0, 2.5)
    base = mean - amplitude * math.cos(2.0 * math.pi * (n - 15) / 365.0) + weather
    temps = [base - lapse * (s[3] - altitude) + rng.gauss(0.0, spread) for s in stations]
    wet = rng.random() < (0.65 if wet else 0.3)
    amount = rng.gammavariate(0.8, scale) if wet else 0.0
    rains = [max(0.0, amount * (1.0 + uphill * (s[3] - altitude)) * rng.uniform(low, high))
             for s in stations]
    return temps, rains, wet


def write_station_files():
    rng = random.Random(2003)
    days = []
    temperature = [station_header("daily mean air temperature [deg C]")]
    precipitation = [station_header("daily precipitation [mm]")]
    wet = False
    for n, (month, day) in enumerate(days_of_year(YEAR), start=1):
        temps, rains, wet = day_of_weather(rng, n, wet, STATIONS, VALLEY_CLIMATE)
        stamp = "%d %2d %2d 24" % (YEAR, month, day)
        temperature.append(stamp + " " + " ".join("%.1f" % t for t in temps) + "\n")
        precipitation.append(stamp + " " + " ".join("%.1f" % r for r in rains) + "\n")
        days.append((month, day, wet, [float("%.1f" % t) for t in temps]))
    with open(os.path.join(BASIN, "temperature.dat"), "w") as f:
        f.write("".join(temperature))
    with open(os.path.join(BASIN, "precipitation.dat"), "w") as f:
        f.write("".join(precipitation))
    write_radiation(days, write_other_weather(days))


REFERENCE_SNOW = os.path.join(HERE, "..", "tests", "data", "reference", "small_basin",
                              "snow_20030131.024")
SURVEY_SHIFT = 0.1  # share of snow the survey finds more per 100 m above the basin's mean elevation
SURVEY_ERROR = 0.05  # relative random error of the survey at a cell


def surveyed_snow_grid():
    """Snow water equivalent of the snow survey of 1 February [mm] by cell
    (row, col): the snow cover of the example's stored reference run at the
    end of 31 January (the day before has hardly any snowfall or melt),
    corrected as a survey would find it. The survey finds more snow on the
    high slopes and less in the valley than the model put there, a tenth of
    the cell's snow per 100 m above or below the basin's mean elevation, and
    measures each cell with an error of about 5 %; the basin holds the same
    water as before (the survey moves snow, it adds or removes none), so that
    the example's year repeats itself by its own balance. The whole snow
    cover melts by April: the reference's January snow does not depend on
    the survey of the year before."""
    with open(REFERENCE_SNOW) as f:
        lines = f.read().split("\n")
    values = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
    cells = [(r, c) for r in range(1, NROWS + 1) for c in range(1, NCOLS + 1) if in_basin(r, c)]
    mean_elevation = sum(elevation(r, c) for r, c in cells) / len(cells)
    rng = random.Random(201)
    model = {(r, c): values[r - 1][c - 1] for r, c in cells}
    found = {}
    for r, c in cells:
        shift = 1.0 + SURVEY_SHIFT * (elevation(r, c) - mean_elevation) / 100.0
        found[(r, c)] = max(0.0, model[(r, c)] * shift * (1.0 + rng.gauss(0.0, SURVEY_ERROR)))
    scale = sum(model.values()) / sum(found.values())
    return {cell: round(value * scale, 1) for cell, value in found.items()}


def write_snow_survey():
    """The grid of the snow survey and the list that dates it for data
    assimilation (a station-file head, then year, month, day, hour, grid)."""
    snow = surveyed_snow_grid()
    write_grid("observed_swe_20030201.asc", lambda row, col: snow[(row, col)])
    survey = [("survey", XLLCORNER, YLLCORNER, 0.0)]
    with open(os.path.join(BASIN, "swe_survey.txt"), "w") as f:
        f.write(station_header("snow survey", survey))
        f.write("%d  2  1 24 observed_swe_20030201.asc\n" % YEAR)


REFERENCE_DISCHARGE = os.path.join(HERE, "..", "tests", "data", "reference", "small_basin",
                                   "routed_discharge.sta")


def write_observed_discharge():
    """A synthetic gauge at the outlet (subbasin 3): the routed discharge of
    the example's stored reference run [m3/s], a quarter of each day's value
    held back to the next day (a slower river than the model's), a tenth less
    water and a random error of about 15 % a day, so that the goodness of fit
    has something to show. The rows of the fit tables at the end of the
    reference are no data rows and are skipped."""
    outlet = []
    with open(REFERENCE_DISCHARGE) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 7 and fields[0].isdigit() and len(fields[0]) == 4:
                outlet.append((tuple(int(v) for v in fields[:4]), float(fields[6])))
    rng = random.Random(34)
    lines = ["synthetic gauge at the outlet of subbasin 3, made from an earlier run [m3/s]\n",
             "YY\tMM\tDD\tHH\tQ_3\n"]
    previous = outlet[0][1]
    for (year, month, day, hour), q in outlet:
        slower = 0.75 * q + 0.25 * previous
        previous = q
        observed = 0.9 * slower * math.exp(rng.gauss(0.0, 0.15))
        lines.append("%d\t%2d\t%2d\t%2d\t%.4f\n" % (year, month, day, hour, observed))
    with open(os.path.join(BASIN, "observed_discharge.dat"), "w") as f:
        f.write("".join(lines))


# --- the glacier example ----------------------------------------------------
# A cirque of 16 x 12 cells of 100 m below a ridge in the north, two
# subbasins (west 1, east 2) with a small glacier at the head of each, and
# three hydrological years (October 2000 to December 2003) of daily
# temperature and precipitation at a station by the glacier tongue and one on
# the ridge. The glaciers melt back a little every summer.

GLACIER_BASIN = os.path.join(HERE, "..", "examples", "glacier_basin")
GLACIER_SHAPE = (16, 12, 3600000.0, 5200000.0, 100.0, lambda row, col: True)
GLACIER_STATIONS = [
    ("Tongue", 3600850.0, 5200550.0, 2350.0),
    ("Ridge", 3600750.0, 5201150.0, 3100.0),
]
CIRQUE_CLIMATE = (2350.0, 1.0, 9.0, 0.0065, 0.3, 7.0, 0.00033, (0.9, 1.1))
GLACIER_START = (2000, 10, 1)  # first day of the weather
GLACIER_END = (2003, 12, 31)  # last day


def cirque_elevation(row, col):
    """Rising 70 m a row to the ridge in the north and 20 m a column to the
    sides from the middle [m]."""
    return round(2300.0 + (12 - row) * 70.0 + abs(col - 8.5) * 20.0, 1)


def cirque_subbasin(row, col):
    return 1 if col <= 8 else 2


def glacier_fraction(row, col):
    """Ice covers the cells above 2950 m and a share of those between 2800
    and 2950 m."""
    z = cirque_elevation(row, col)
    return round(min(1.0, max(0.0, (z - 2800.0) / 150.0)), 3)


def glacier_code(row, col):
    """Each subbasin's glacier takes the subbasin's number; ice-free cells
    have none."""
    return cirque_subbasin(row, col) if glacier_fraction(row, col) > 0.0 else NODATA


def glacier_days():
    """(year, month, day) of every day of the glacier example's weather."""
    year, month, day = GLACIER_START
    while (year, month, day) <= GLACIER_END:
        yield year, month, day
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        length = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
        day += 1
        if day > length:
            day, month = 1, month + 1
            if month > 12:
                month, year = 1, year + 1


def write_glacier_weather():
    """Daily temperature (a seasonal cycle, the day's weather and a lapse
    rate of 0.65 K per 100 m) and precipitation (wet and dry spells, a
    quarter more on the ridge)."""
    rng = random.Random(2000)
    temperature = [station_header("daily mean air temperature [deg C]", GLACIER_STATIONS)]
    precipitation = [station_header("daily precipitation [mm]", GLACIER_STATIONS)]
    wet = False
    for year, month, day in glacier_days():
        n = (datetime.date(year, month, day) - datetime.date(year, 1, 1)).days + 1
        temps, rains, wet = day_of_weather(rng, n, wet, GLACIER_STATIONS, CIRQUE_CLIMATE)
        stamp = "%d %2d %2d 24" % (year, month, day)
        temperature.append(stamp + " " + " ".join("%.1f" % t for t in temps) + "\n")
        precipitation.append(stamp + " " + " ".join("%.1f" % r for r in rains) + "\n")
    for name, lines in (("temperature.dat", temperature), ("precipitation.dat", precipitation)):
        with open(os.path.join(GLACIER_BASIN, name), "w") as f:
            f.write("".join(lines))


def write_glacier_basin():
    """The grids and weather of the glacier example; its control file
    glacier_basin.ctl is written by hand."""
    os.makedirs(GLACIER_BASIN, exist_ok=True)
    grids = [
        ("zone.asc", cirque_subbasin),
        ("dem.asc", cirque_elevation),
        ("landuse.asc", lambda r, c: 1),
        ("soil.asc", lambda r, c: 1),
        ("glacier_fraction.asc", glacier_fraction),
        ("glacier_codes.asc", glacier_code),
    ]
    for name, value in grids:
        write_grid(name, value, GLACIER_BASIN, GLACIER_SHAPE)
    write_glacier_weather()
    print("wrote %s: %d model cells" % (os.path.normpath(GLACIER_BASIN),
                                         GLACIER_SHAPE[0] * GLACIER_SHAPE[1]))


# --- the start states of the examples -----------------------------------------
# What small_basin.ctl reads at its start: the soil columns with their
# groundwater tables and the lake's water on its cells ([unsatzon_model],
# read flag 1), the subbasin storages of the soil and of surface routing and
# the channels and the lake of routing (the storage content file), the heads
# of both aquifer layers ([groundwater_flow], read flag 1), the snow cover
# ([snow_model], read flag 1), the water and snow in the canopy
# ([interception_model], read flag 1), the sealing of the tilled soil
# ([SiltingUpModel], read flag 1), the water running over the slopes and
# its velocities ([SurfaceRoutingModel], read flag 1, and the standard grid
# surfstor.asc) and the forest's leaf-out (two standard grids).
# The example writes each of them at its end (write code 3), so that a run
# goes on from the output folder of the one before.
START_STATE = [
    "theta.stack", "hgeo.stack", "hhyd.stack", "temper.stack", "gwstand.asc", "gwlevel.asc",
    "gwtheta.asc", "deltagw.asc", "pond.asc", "soil_storage.txt_0",
    "gwhead1.asc", "gwhead1_old.asc", "gwhead2.asc", "gwhead2_old.asc", "snow_storage.asc",
    "snow_solid.asc", "snow_liquid.asc", "snow_days.asc", "snow_age.asc",
    "is.asc", "is_Layer_1.asc",  # the canopy's store of land-use layer 1, written with is.asc
    "scn_load.asc", "scn_age.asc", "scn_albedo.asc",
    "silting_disposition.asc", "rain_pause.asc", "kinetic_energy.asc", "tillage_time.asc",
    "surf_velocity.stack", "surfstor.asc", "SumOfForcingUnits1.asc", "Pheno_start1.asc",
]
SOIL_READ_FLAG = "start state: read from the files of the example (scripts/make-example.py --start-state)"
HEADS_READ_FLAG = "initial heads read from gwhead1.asc, gwhead2.asc and their _old files"
SNOW_READ_FLAG = "read the storage grids: the snow cover the year ends with (scripts/make-example.py --start-state)"
CANOPY_READ_FLAG = "read the storage grids: the canopy's water and snow at the year's end (scripts/make-example.py --start-state)"
SEALING_READ_FLAG = "read the four state grids: the sealing the year ends with (scripts/make-example.py --start-state)"
SURFACE_READ_FLAG = "read the storages: the water on its way the year ends with (scripts/make-example.py --start-state)"
# Standard grids read at the start (readcode = 1) when their file is at hand.
STORED_STANDARD_GRIDS = ["surfstor.asc", "SumOfForcingUnits1.asc", "Pheno_start1.asc"]


def read_standard_grids(control, names, has):
    """Each named standard grid is read at the start (readcode = 1) where its
    file is at hand, else made as the control file's other lines say."""
    for name in names:
        line = re.search(r"^%s .*readcode = 1" % re.escape(name), control, re.M)
        assert line, "a control file reads no standard grid %s at the start" % name
        if not has(name):
            control = control.replace(line.group(0), line.group(0)[:-1] + "0")
    return control


# What small_basin_topmodel.ctl reads at its start: the TOPMODEL soil's cell
# stores ([soil_model], read flag 1) with its storage content file, the root
# zone's store (the standard grid soil_storage), the snow cover, the
# canopy's water (read flags 1; halvovcz names its snow and canopy grids
# apart from halvovzo's, whose start state lies in the same folder), the
# infiltration's marker of a surface saturated in the last step, the
# forest's leaf-out, the root depth and the root zone's plant-available
# water (standard grids).
TOPMODEL_STORED_STANDARD_GRIDS = ["soil_storage.asc", "SumOfForcingUnits1_topmodel.asc",
                                  "Pheno_start1_topmodel.asc", "root_depth1.asc",
                                  "available_soil_moisture.asc"]
TOPMODEL_START_STATE = [
    "sd.asc", "suz.asc", "sif.asc", "sbia.asc", "nfkia.asc", "ssp.asc",
    "snow_storage_topmodel.asc", "snow_solid_topmodel.asc", "snow_liquid_topmodel.asc",
    "snow_days_topmodel.asc", "snow_age_topmodel.asc", "is_topmodel.asc", "is_topmodel_Layer_1.asc",
    "storage_content.txt", "saturated.asc",
] + TOPMODEL_STORED_STANDARD_GRIDS
TOPMODEL_READ_FLAG = "start state: read the state grids and storage_content.txt (scripts/make-example.py --start-state)"


def read_grid(path):
    """The values of a text grid, row by row."""
    with open(path) as f:
        lines = f.read().split("\n")
    return [float(v) for line in lines[6:] for v in line.split()]


def basin_values(table):
    """The basin's value (last column) in every data row of a statistics table."""
    values = []
    with open(table) as f:
        for line in f:
            fields = line.split()
            if len(fields) > 4 and fields[0].isdigit() and len(fields[0]) == 4:
                values.append(float(fields[-1]))
    return values


def switch_read_flags(control, flags, has):
    """Each read flag stays 1 where its first state file is at hand, else 0."""
    for flag, first_file in flags:
        assert "1               " + flag in control, "a control file has no line " + flag
        if not has(first_file):
            control = control.replace("1               " + flag, "0               " + flag)
    return control


# Each control file's read flags of a start state, with the first file of
# that state: a flag stays 1 where that file is at hand.
READ_FLAGS = ((SOIL_READ_FLAG, "theta.stack"), (HEADS_READ_FLAG, "gwhead2.asc"),
              (SNOW_READ_FLAG, "snow_solid.asc"), (CANOPY_READ_FLAG, "is.asc"),
              (SEALING_READ_FLAG, "silting_disposition.asc"),
              (SURFACE_READ_FLAG, "surf_velocity.stack"))
TOPMODEL_READ_FLAGS = ((TOPMODEL_READ_FLAG, "suz.asc"), (SNOW_READ_FLAG, "snow_solid_topmodel.asc"),
                       (CANOPY_READ_FLAG, "is_topmodel.asc"))


def spin_up_control(control, has):
    """The example's control file for a year of the spin-up: a sub-model
    whose stored state is not at hand (`has(file)`) starts from the computed
    state."""
    control = read_standard_grids(control, STORED_STANDARD_GRIDS, has)
    return switch_read_flags(control, READ_FLAGS, has)


def topmodel_spin_up_control(control, has):
    control = read_standard_grids(control, TOPMODEL_STORED_STANDARD_GRIDS, has)
    return switch_read_flags(control, TOPMODEL_READ_FLAGS, has)


# The control file for a start computed from the parameters, without any
# stored state, by the control file's name.
COMPUTED_START_CONTROLS = {
    "small_basin.ctl": lambda control: spin_up_control(control, lambda name: False),
    "small_basin_topmodel.ctl": lambda control: topmodel_spin_up_control(control, lambda name: False),
}


def spin_up_years(program, control_name, make_control, state_files, years, report):
    """Runs the example's year `years` times with `program` and the control
    file `control_name`, each time from the end state of the year before,
    and stores the last end state (the files `state_files`) as the example's
    start state. The first year starts from the state stored in the example,
    each sub-model whose files are missing from its computed state.
    `report(year, run, output, from_stored_state)` prints a year's changes."""
    with open(os.path.join(BASIN, control_name)) as f:
        control = f.read()
    state = BASIN
    env = dict(os.environ)
    env.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    with tempfile.TemporaryDirectory() as work:
        for year in range(1, years + 1):
            run = os.path.join(work, "year%d" % year)
            output = os.path.join(run, "output")
            os.makedirs(output)
            os.makedirs(os.path.join(run, "output_topmodel"))
            for name in os.listdir(BASIN):
                if os.path.isfile(os.path.join(BASIN, name)) and name not in state_files:
                    shutil.copy(os.path.join(BASIN, name), run)
            at_hand = [n for n in state_files if os.path.exists(os.path.join(state, n))]
            for name in at_hand:
                shutil.copy(os.path.join(state, name), run)
            with open(os.path.join(run, control_name), "w") as f:
                f.write(make_control(control, lambda name: name in at_hand))
            result = subprocess.run([program, control_name], cwd=run, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            if result.returncode != 0:
                with open(os.path.join(run, "Halvo_Diag.xml"), errors="replace") as f:
                    reasons = [line.strip() for line in f if "FATAL" in line or "ERROR" in line]
                raise SystemExit("make-example.py: %s ended with %d in year %d of the spin-up:\n%s"
                                 % (program, result.returncode, year, "\n".join(reasons[:5])))
            output = os.path.join(run, "output" if control_name == "small_basin.ctl" else "output_topmodel")
            report(year, run, output, "gwhead2.asc" in at_hand)
            state = output
        for name in state_files:
            shutil.copy(os.path.join(state, name), BASIN)
            if name in STORAGE_CONTENT_FILES:
                drop_state_time(os.path.join(BASIN, name))
    print("stored the end state of year %d as the start state of %s" % (years, control_name))


# The storage content files of the two start states.
STORAGE_CONTENT_FILES = ("soil_storage.txt_0", "storage_content.txt")


def drop_state_time(path):
    """The state a spin-up leaves stands at the start of the example's year,
    whichever year of the spin-up wrote it: its storage content file keeps no
    date (section [state_time]), which would make every run of the example
    say that its first step does not follow the state's last."""
    with open(path) as f:
        lines = f.read().split("\n")
    kept, inside = [], False
    for line in lines:
        if line.startswith("["):
            inside = line.strip() == "[state_time]"
        if not inside:
            kept.append(line)
    with open(path, "w") as f:
        f.write("\n".join(kept))


def store_changes(output, tables):
    """Each table's change over the year [mm]: its last row less its first
    (the first row is the first day's end, the nearest a table comes to the
    start)."""
    return ", ".join("%s %+.1f mm" % (name, basin_values(os.path.join(output, table))[-1]
                                      - basin_values(os.path.join(output, table))[0])
                     for name, table in tables)


def spin_up(program, years):
    """The layered-soil example's spin-up with halvovzo."""
    with open(os.path.join(BASIN, "small_basin.ctl")) as f:
        control = f.read()
    storage = re.search(r"gw_storage_coeff_2 .*defaultValue = (\S+)", control)
    layer2_storage = float(storage.group(1))  # storage coefficient of the deep aquifer [-]
    dem = read_grid(os.path.join(BASIN, "dem.asc"))

    def report(year, run, out, from_stored_state):
        precipitation = sum(basin_values(os.path.join(out, "precipitation.sta")))  # [mm]
        end = read_grid(os.path.join(out, "gwhead2.asc"))
        line = "halvovzo year %d: " % year + store_changes(
            out, (("soil water", "soil_sb2.sta"), ("snow", "snow_storage.sta"), ("canopy", "is.sta")))
        if from_stored_state:
            start = read_grid(os.path.join(run, "gwhead2.asc"))
            cells = [(a, b) for a, b, z in zip(start, end, dem) if z != NODATA]
            change = sum(b - a for a, b in cells) / len(cells) * layer2_storage * 1000.0
            line += ", deep aquifer %+.1f mm (%.1f %% of P)" % (change, 100.0 * change / precipitation)
        above = max(h - z for h, z in zip(end, dem) if z != NODATA)
        print(line + ", its heads at most %.2f m above the ground" % above, flush=True)

    spin_up_years(program, "small_basin.ctl", spin_up_control, START_STATE, years, report)


def topmodel_spin_up(program, years):
    """halvovcz's example's spin-up."""
    def report(year, run, out, from_stored_state):
        print("halvovcz year %d: " % year + store_changes(
            out, (("deficit", "sd.sta"), ("interflow store", "sif.sta"), ("drainage store", "suz.sta"),
                  ("snow", "snow_storage.sta"))), flush=True)

    spin_up_years(program, "small_basin_topmodel.ctl", topmodel_spin_up_control, TOPMODEL_START_STATE,
                  years, report)


def main():
    parser = argparse.ArgumentParser(description="Writes the example basins' inputs.")
    parser.add_argument("--start-state", metavar="HALVOVZO",
                        help="then spin the example up with this program and with halvovcz beside it, "
                             "and store their end states")
    parser.add_argument("--years", type=int, default=5, help="years of the spin-up (default 5)")
    args = parser.parse_args()
    os.makedirs(BASIN, exist_ok=True)
    write_grid("zone.asc", subbasin)
    write_grid("dem.asc", elevation)
    write_grid("landuse.asc", lambda r, c: land_use(r, c, elevation(r, c)))
    write_grid("soil.asc", lambda r, c: soil(elevation(r, c)))
    write_grid("irrigation.asc", irrigation_code)
    write_grid("gw_fixed_head_2.asc", fixed_groundwater_head)
    write_grid("gw_kolmation_1.asc", groundwater_leakage)
    write_grid("topo_index.asc", topographic_index)
    write_grid("lake_codes.asc", lake_code)
    write_grid("max_ponding.asc", max_ponding)
    write_grid("river_depth.asc", river_depth)
    write_grid("river_width.asc", river_width)
    write_grid("kolmation.asc", river_bed_leakage)
    # The soil gives the river cells its groundwater but draws no water from
    # the rivers: no cell links to a river of the soil model.
    write_grid("river_links.asc", lambda r, c: 0)
    write_station_files()
    write_snow_survey()
    write_observed_discharge()
    cells = sum(in_basin(r, c) for r in range(1, NROWS + 1) for c in range(1, NCOLS + 1))
    print("wrote %s: %d model cells" % (os.path.normpath(BASIN), cells))
    write_glacier_basin()
    if args.start_state:
        halvovzo = os.path.abspath(args.start_state)
        spin_up(halvovzo, args.years)
        halvovcz = os.path.join(os.path.dirname(halvovzo), "halvovcz")
        if not os.access(halvovcz, os.X_OK):
            raise SystemExit("make-example.py: %s not found beside %s" % (halvovcz, halvovzo))
        topmodel_spin_up(halvovcz, args.years)


if __name__ == "__main__":
    main()
