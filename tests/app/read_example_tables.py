"""Reads every statistics table (.sta) of the example basin's outputs of both
programs with the pandas call the reference (docs/reference.md) gives, and checks what it
says about them against the model's own figures: the basin column's
weighting, and per family of tables one value against a grid, another table
or the observations the model compared itself with.

Usage: python3 read_example_tables.py <halvovzo outputs> <halvovcz outputs> <example folder>

Prints one line per failed check and the number of checks at the end; exits
1 when a check failed. Needs pandas and numpy (Debian's python3-pandas).
"""

import glob
import os
import sys
import warnings

import numpy as np
import pandas as pd

from output_checks import Checks

# The reference's recipe must keep working with later pandas: a feature that
# pandas has deprecated (and a later version removes) fails the check.
warnings.simplefilter("error", FutureWarning)
warnings.simplefilter("error", DeprecationWarning)

# halvovcz's runoff and deficit tables give each subbasin weight 1.
PLAIN_MEAN_TABLES = {"qd.sta", "qi.sta", "qb.sta", "qbb.sta", "qg.sta", "sd.sta"}

check = Checks()


# The reference's calls, word for word (the test checks that the reference gives them).
def read_sta(f, **options):
    t = pd.read_csv(f, sep='\t', skiprows=[1, 2], **options)
    t.index = pd.to_datetime(dict(year=t.pop('YY'), month=t.pop('MM'), day=t.pop('DD')))
    return t


def read_table(f):
    return read_sta(f)


def read_routed(f):
    return read_sta(f, skipfooter=89, engine='python')


def read_fit(f, q):
    return pd.read_csv(f, sep='\t', skiprows=len(q) + 3, names=['measure', 'shift', *q.columns[1:]]).dropna()


def area_shares(f):
    """The third header line: each subbasin column's share of the basin area."""
    with open(f) as text:
        line = text.readlines()[2].rstrip("\n").split("\t")
    return np.array([float(v) for v in line[4:-1]])  # the last is the basin column


def last_decimal_unit(f):
    """One unit in the last printed decimal of the table's first data row."""
    with open(f) as text:
        word = text.readlines()[3].rstrip("\n").split("\t")[-1]
    return 10.0 ** -(len(word) - word.index(".") - 1) if "." in word else 1.0


def grid(f):
    values = np.loadtxt(f, skiprows=6)
    return np.where(values == -9999, np.nan, values)


def close(a, b, relative=1e-5, absolute=1e-4):
    return abs(a - b) <= absolute + relative * abs(b)


def check_layout(name, f, t, routed):
    zones = ["1", "2", "3"]
    expected = ["HH"] + zones + ([] if routed else ["tot_average"])
    check(list(t.columns) == expected, f"{name}: columns {list(t.columns)}")
    check(isinstance(t.index, pd.DatetimeIndex), f"{name}: the dates are no dates")
    check(len(t) == 365 and t.index[0] == pd.Timestamp("2003-01-01")
          and (t.index.to_series().diff().dropna() == pd.Timedelta(days=1)).all(),
          f"{name}: not one row a day through 2003 ({len(t)} rows)")
    check((t["HH"] == 24).all(), f"{name}: HH is not 24 on every row of a daily step")
    check(not t.isna().any().any(), f"{name}: empty cells")


def check_basin_column(name, f, t):
    values = t[["1", "2", "3"]].to_numpy()
    unit = last_decimal_unit(f)
    tolerance = 1.5 * unit + 1e-6 * np.abs(values).max()
    if os.path.basename(f) in PLAIN_MEAN_TABLES:
        basin = values.mean(axis=1)
        kind = "plain mean of the subbasins"
    else:
        basin = values @ area_shares(f)
        kind = "area-weighted mean of the subbasins"
    worst = np.abs(basin - t["tot_average"].to_numpy()).max()
    check(worst <= tolerance, f"{name}: tot_average is not the {kind} (off by {worst:g})")


def main():
    vzo, vcz, example = sys.argv[1:4]
    tables = {}
    for folder, program in ((vzo, "halvovzo"), (vcz, "halvovcz")):
        files = sorted(glob.glob(os.path.join(folder, "*.sta")))
        check(len(files) > 30, f"{program}: only {len(files)} tables in {folder}")
        for f in files:
            name = f"{program} {os.path.basename(f)}"
            routed = os.path.basename(f) == "routed_discharge.sta"
            try:
                t = read_routed(f) if routed else read_table(f)
            except Exception as error:  # a table the reference's call cannot read
                check(False, f"{name}: {error}")
                continue
            tables[name] = t
            check_layout(name, f, t, routed)
            if not routed:
                check_basin_column(name, f, t)

    def column(program, table, col="tot_average"):
        return tables[f"{program} {table}"][col]

    january = slice("2003-01-01", "2003-01-31")
    zone = grid(os.path.join(example, "zone.asc"))

    # Forcing: a month of the table against the monthly grid.
    monthly = np.nanmean(grid(os.path.join(vzo, "precipitation_200301.sum")))
    table = column("halvovzo", "precipitation.sta")[january].sum()
    check(close(table, monthly), f"precipitation: January {table} mm, grid {monthly} mm")
    monthly = np.nanmean(grid(os.path.join(vzo, "temperature_200301.mit")))
    table = column("halvovzo", "temperature.sta")[january].mean()
    check(close(table, monthly), f"temperature: January {table} deg C, grid {monthly}")

    # Evapotranspiration: potential transpiration and soil evaporation make
    # etp.sta; its monthly grid sums the same.
    for program in ("halvovzo", "halvovcz"):
        for sub in ("1", "2", "3"):
            parts = column(program, "etp_Layer_1.sta", sub) + column(program, "evap.sta", sub)
            worst = (column(program, "etp.sta", sub) - parts).abs().max()
            check(worst <= 2e-5, f"{program} etp.sta is not etp_Layer_1 + evap ({worst})")
    monthly = np.nanmean(grid(os.path.join(vzo, "etp_200301.sum")))
    table = column("halvovzo", "etp.sta")[january].sum()
    check(close(table, monthly), f"etp: January {table} mm, grid {monthly} mm")

    # Interception: the canopy's water balance, day by day, from the canopy
    # the example starts with (its stored start grids). In halvovzo the
    # canopy takes the precipitation and the irrigation and holds snow in its
    # crowns; in halvovcz it takes what leaves the snow model.
    zones = grid(os.path.join(example, "zone.asc"))

    def start_mean(name, sub):
        """The subbasin's (or the basin's) mean of a start grid [mm]."""
        values = grid(os.path.join(example, name))
        inside = ~np.isnan(zones) if sub == "tot_average" else zones == float(sub)
        return float(np.nanmean(values[inside]))

    def stored(t, start_grid, sub):
        start = start_mean(start_grid, sub)
        return t.diff().fillna(t.iloc[0] - start)
    for sub in ("1", "2", "3", "tot_average"):
        c = lambda table: column("halvovzo", table, sub)
        rest = (c("precipitation.sta") + c("irrigation_from_rivers.sta") - c("throughfall.sta")
                - c("scn_unload.sta") - c("ei.sta") - c("scn_sublimation.sta")
                - stored(c("is.sta"), "is.asc", sub) - stored(c("scn_load.sta"), "scn_load.asc", sub))
        check(rest.abs().max() < 5e-4, f"halvovzo canopy balance of {sub}: {rest.abs().max()}")
        c = lambda table: column("halvovcz", table, sub)
        rest = (c("snow_outflow.sta") - c("throughfall.sta") - c("ei.sta")
                - stored(c("is.sta"), "is_topmodel.asc", sub))
        check(rest.abs().max() < 5e-4, f"halvovcz canopy balance of {sub}: {rest.abs().max()}")

    # Snow: the snow water equivalent at the end of January.
    swe = np.nanmean(grid(os.path.join(vzo, "snow_20030131.024")))
    table = column("halvovzo", "snow_storage.sta")["2003-01-31"]
    check(close(table, swe, 1e-4), f"snow: 31 January {table} mm, grid {swe} mm")

    # Soil: recharge per subbasin against the monthly grid, the water of the
    # column (soil_sb2.sta) against sb1.asc, the table's depth (negative
    # below the surface) against gwstand.asc.
    recharge = grid(os.path.join(vzo, "gwn_200301.sum"))
    for sub in (1, 2, 3):
        table = column("halvovzo", "soil_gwn.sta", str(sub))[january].sum()
        cells = np.nanmean(recharge[zone == sub])
        check(close(table, cells), f"soil_gwn.sta: January of {sub} {table} mm, grid {cells} mm")
    water = np.nanmean(grid(os.path.join(vzo, "sb1.asc")))
    table = column("halvovzo", "soil_sb2.sta").iloc[-1]
    check(close(table, water), f"soil_sb2.sta: {table} mm at the end, sb1.asc {water} mm")
    depth = np.nanmean(grid(os.path.join(vzo, "gwstand.asc")))
    table = column("halvovzo", "soil_gwstand.sta").iloc[-1]
    check(close(table, depth) and table < 0, f"soil_gwstand.sta: {table} m, gwstand.asc {depth} m")

    # Surface routing: the total runoff is direct flow, interflow and baseflow.
    for sub in ("1", "2", "3"):
        c = lambda table: column("halvovzo", table, sub)
        rest = c("surf_qg.sta") - c("surf_qd.sta") - c("surf_qi.sta") - c("surf_qb.sta")
        check(rest.abs().max() < 3e-5, f"surf_qg.sta of {sub} is not qd + qi + qb")

    # Routing: the goodness of fit at the end of the table is the
    # Nash-Sutcliffe efficiency of the outlet's column against the gauge.
    for program, folder in (("halvovzo", vzo), ("halvovcz", vcz)):
        f = os.path.join(folder, "routed_discharge.sta")
        q = tables[f"{program} routed_discharge.sta"]
        fit = read_fit(f, q).set_index(["measure", "shift"])
        check(fit.shape == (84, 3), f"{program} routed_discharge.sta: fit block {fit.shape}")
        observed = pd.read_csv(os.path.join(example, "observed_discharge.dat"), sep="\t", skiprows=[0])
        observed.index = pd.to_datetime(dict(year=observed.pop("YY"), month=observed.pop("MM"),
                                             day=observed.pop("DD")))
        observed = observed["Q_3"]
        gauged = observed > 0
        error = q["3"][gauged] - observed[gauged]
        nse = 1.0 - (error ** 2).sum() / (len(error) - 1) / observed[gauged].var()
        shown = fit.loc[("LIN. R-SQUARE", 0), "3"]
        check(abs(shown - nse) <= 1e-4, f"{program}: LIN. R-SQUARE {shown}, computed {nse}")
        check(fit.loc[("LIN. R-SQUARE", 0), "1"] == -9999, f"{program}: subbasin 1 has a fit")

    # halvovcz's soil model: qi.sta and qb.sta are running totals (qi holds
    # interflow and both baseflows, qb both baseflows), so qg = qd + qi, and
    # qi - qb is the interflow that qi.sum holds per cell; sd_YYYYMM.sum sums
    # each day's deficit over the month.
    c = lambda table, sub: column("halvovcz", table, sub)
    interflow = grid(os.path.join(vcz, "qi.sum"))
    deficit = grid(os.path.join(vcz, "sd_200301.sum"))
    for sub in (1, 2, 3):
        s = str(sub)
        rest = c("qg.sta", s) - c("qd.sta", s) - c("qi.sta", s)
        check(rest.abs().max() < 3e-5, f"halvovcz qg.sta of {s} is not qd + qi")
        check((c("qb.sta", s) >= c("qbb.sta", s) - 1e-5).all(), f"qb.sta of {s} below qbb.sta")
        table = (c("qi.sta", s) - c("qb.sta", s)).sum()
        cells = np.nanmean(interflow[zone == sub])
        check(close(table, cells), f"halvovcz interflow of {s}: table {table} mm, qi.sum {cells} mm")
        table = c("sd.sta", s)[january].sum()
        cells = np.nanmean(deficit[zone == sub])
        check(close(table, cells, 0.02), f"sd_200301.sum of {s}: {cells} mm d, table {table} mm d")
    table = column("halvovcz", "infex.sta").sum()
    cells = np.nanmean(grid(os.path.join(vcz, "infex.sum")))
    check(close(table, cells), f"infex.sta: {table} mm a year, infex.sum {cells} mm")

    return check.report()


if __name__ == "__main__":
    sys.exit(main())
