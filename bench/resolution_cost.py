#!/usr/bin/env python3
"""Whole-model cost of both programs on the example basin at finer resolutions.

Resamples examples/small_basin (100 m cells, or the basin of --example) to
each resolution asked for,
runs January in daily steps with one thread, first halvovzo
(small_basin.ctl), then halvovcz (small_basin_topmodel.ctl), and prints per
resolution:
  - the active cells (zone grid not no-data),
  - the CPU time (user + sys of the program's process) per cell and step in
    microseconds, for each program,
  - the groundwater sweeps per step of each layer of halvovzo (mean and
    largest), the largest head change left after the last sweep of a step
    [m] and how many steps ended above the convergence limit (from the
    daily progress entries "GWlevel ..., Steps ... err ...").
The load average of the machine is printed with every figure: on a shared
machine it says how far a figure can be trusted. Each program runs --repeat
times (default 3) per resolution and the lowest CPU time counts: on a shared
or virtual machine a core's speed changes from minute to minute (the same run
can take half as long again), and the fastest run is the one least slowed by
other work; the table also gives the highest, to show the spread.

Resampling: the zone, land-use, soil and every other coded grid take the
value of the coarse cell the fine cell's centre lies in (nearest neighbour);
the elevation model is interpolated bilinearly between the coarse cell
centres, except on lake cells and next to no-data, where it also takes the
nearest value (the lake's bottom stays level with its ponding depths). The
control cells of the point files move to the fine cell at the coarse control
cell's centre. Station files and routing areas do not change. Every basin,
the 100 m one too, starts from the state the model computes from its
parameters (every read flag 0 and `readcode = 0` on the standard grids of the
stored state, as scripts/make-example.py switches them for a sub-model whose
stored state is missing): the example's stored start state fits its own grid
only, and the same start at every resolution keeps the figures comparable. The example's own run, from its stored state, costs more per
cell and step (about 33 against 17 microseconds at 100 m, measured once on an
idle machine): that state keeps the valley columns saturated and coupled to
the aquifer, whose exchange the soil's iterations then follow.

Python standard library only. The finest basin (20 m, about 85,000 cells)
takes a few minutes of CPU time.

  python3 bench/resolution_cost.py [--build build] [--resolutions 100,50,31.25,20]
                                   [--keep FOLDER] [--programs halvovzo,halvovcz]
                                   [--example FOLDER] [--repeat N] [--days N]
"""

import argparse
import importlib.util
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXAMPLE = os.path.join(ROOT, "examples", "small_basin")
COARSE_CELL = 100.0  # [m] cell size of the example
STEPS = 31  # daily steps of January
# Grids interpolated bilinearly; every other grid takes the nearest value.
CONTINUOUS = {"dem.asc"}


def read_grid(path):
    """The header and the values of a text grid, a list per row."""
    try:
        header, values = TEXT_GRID.read_grid(path)
    except ValueError as error:
        raise SystemExit(str(error))
    ncols, nrows = int(header["ncols"]), int(header["nrows"])
    rows = [values[r * ncols:(r + 1) * ncols] for r in range(nrows)]
    return header, rows


def format_value(v):
    return str(int(v)) if v == int(v) and abs(v) < 1e15 else repr(v)


def write_grid(path, header, cellsize, rows):
    with open(path, "w") as f:
        f.write(f"ncols {len(rows[0])}\nnrows {len(rows)}\n")
        f.write(f"xllcorner {header['xllcorner']}\nyllcorner {header['yllcorner']}\n")
        f.write(f"cellsize {cellsize!r}\nnodata_value {header['nodata_value']}\n")
        for row in rows:
            f.write(" ".join(format_value(v) for v in row))
            f.write("\n")


def coarse_index(fine_index, factor, count):
    """0-based coarse row or column whose cell holds the fine cell's centre."""
    return min(count - 1, int(math.floor((fine_index + 0.5) / factor)))


def resample(rows, factor, nodata, bilinear, keep_nearest):
    """Grid of round(n * factor) cells a side; see the module text."""
    nrows, ncols = len(rows), len(rows[0])
    fine_rows, fine_cols = round(nrows * factor), round(ncols * factor)
    out = []
    for i in range(fine_rows):
        ci = coarse_index(i, factor, nrows)
        y = (i + 0.5) / factor - 0.5  # coarse row coordinate of the centre
        line = []
        for j in range(fine_cols):
            cj = coarse_index(j, factor, ncols)
            value = rows[ci][cj]
            if bilinear and value != nodata and not keep_nearest[ci][cj]:
                x = (j + 0.5) / factor - 0.5
                r0 = min(max(int(math.floor(y)), 0), nrows - 2)
                c0 = min(max(int(math.floor(x)), 0), ncols - 2)
                corners = [rows[r0][c0], rows[r0][c0 + 1], rows[r0 + 1][c0], rows[r0 + 1][c0 + 1]]
                if nodata not in corners and not any(
                        keep_nearest[r][c] for r in (r0, r0 + 1) for c in (c0, c0 + 1)):
                    fy = min(max(y - r0, 0.0), 1.0)
                    fx = min(max(x - c0, 0.0), 1.0)
                    value = ((1 - fy) * ((1 - fx) * corners[0] + fx * corners[1]) +
                             fy * ((1 - fx) * corners[2] + fx * corners[3]))
                    value = round(value, 3)
            line.append(value)
        out.append(line)
    return out


def fine_cell(coarse, factor):
    """1-based fine row or column at the centre of a 1-based coarse one."""
    return int(math.floor((coarse - 0.5) * factor)) + 1


# The example's stored start state (soil columns, aquifer heads, snow cover,
# canopy, sealing, surface routing, leaf-out, TOPMODEL stores) fits its own
# 100 m grid only, and a start-state grid is never resampled: every basin
# starts from the state the model computes from its parameters. Which read
# flags and standard grids start a control file from its stored state is said
# once, by scripts/make-example.py, which writes the control files and spins
# the example up.
def load_script(name):
    """A script of the project's scripts/ folder as a module."""
    spec = importlib.util.spec_from_file_location(
        os.path.splitext(name)[0].replace("-", "_"), os.path.join(ROOT, "scripts", name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


COMPUTED_START_CONTROLS = load_script("make-example.py").COMPUTED_START_CONTROLS
TEXT_GRID = load_script("text_grid.py")


def patch_control(name, text, factor, days=STEPS):
    """The first `days` of January; control cells moved to the fine grid; the start state
    computed, not read."""
    if name not in COMPUTED_START_CONTROLS:
        raise SystemExit(f"{name}: not a control file of the example; its start state cannot be "
                         f"switched to the computed one")
    text = COMPUTED_START_CONTROLS[name](text)
    lines = text.split("\n")
    out = []
    in_time = False
    time_item = 0
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("["):
            in_time = stripped.startswith("[model_time]")
            time_item = 0
        elif in_time and stripped and not stripped.startswith("#"):
            time_item += 1
            if time_item == 6:  # end day
                line = re.sub(r"^\s*\d+", str(days), line)
            elif time_item == 7:  # end month
                line = re.sub(r"^\s*\d+", "1", line)
        m = re.match(r"^(\d+)\s+(\d+)(\s+control cell.*)$", line)
        if m and (m.group(1), m.group(2)) != ("0", "0"):
            line = (f"{fine_cell(int(m.group(1)), factor)} "
                    f"{fine_cell(int(m.group(2)), factor)}{m.group(3)}")
        out.append(line)
    return "\n".join(out)


def make_basin(folder, resolution, example, days=STEPS):
    factor = COARSE_CELL / resolution
    os.makedirs(folder)
    lake_header, lake = read_grid(os.path.join(example, "lake_codes.asc"))
    lake_nodata = float(lake_header["nodata_value"])
    keep_nearest = [[v != lake_nodata and v > 0 for v in row] for row in lake]
    active = 0
    for name in sorted(os.listdir(example)):
        source = os.path.join(example, name)
        target = os.path.join(folder, name)
        if name.endswith(".asc"):
            header, rows = read_grid(source)
            nodata = float(header["nodata_value"])
            fine = resample(rows, factor, nodata, name in CONTINUOUS, keep_nearest)
            write_grid(target, header, COARSE_CELL / factor, fine)
            if name == "zone.asc":
                active = sum(1 for row in fine for v in row if v != nodata)
        elif name.endswith(".ctl"):
            with open(source) as f:
                text = f.read()
            with open(target, "w") as f:
                f.write(patch_control(name, text, factor, days))
        else:
            shutil.copy(source, target)
    for sub in ("output", "output_topmodel"):
        os.makedirs(os.path.join(folder, sub))
    return active


def run(program, control, folder, log_name):
    env = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE")
    load = os.getloadavg()[0]
    with open(os.path.join(folder, log_name), "w") as log:
        process = subprocess.Popen([program, control], cwd=folder, stdout=log,
                                   stderr=subprocess.STDOUT, env=env)
        _, status, usage = os.wait4(process.pid, 0)
    load = max(load, os.getloadavg()[0])
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"{program} {control} in {folder} ended with {code}; see {log_name}")
    return usage.ru_utime + usage.ru_stime, load


GW_ENTRY = re.compile(r"GWlevel (\d+), MPI-rank \d+, Steps (\d+) err ([-+0-9.eE]+|nan|inf)")


def groundwater_sweeps(log_path, limit):
    """Per layer: (mean sweeps, largest sweeps, largest error, steps at the cap unconverged)."""
    per_layer = {}
    with open(log_path, errors="replace") as f:
        for line in f:
            m = GW_ENTRY.search(line)
            if not m:
                continue
            layer, sweeps, error = int(m.group(1)), int(m.group(2)), float(m.group(3))
            per_layer.setdefault(layer, []).append((sweeps, error))
    result = {}
    for layer, entries in sorted(per_layer.items()):
        sweeps = [s for s, _ in entries]
        errors = [e for _, e in entries]
        unconverged = sum(1 for s, e in entries if not e <= limit)
        result[layer] = (sum(sweeps) / len(sweeps), max(sweeps), max(errors), unconverged)
    return result


def solver_settings(control_path):
    """Convergence limit [m] of [groundwater_flow]."""
    with open(control_path) as f:
        lines = f.read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip().startswith("[groundwater_flow]"))
    values = [l.split()[0] for l in lines[start + 1:] if l.strip() and not l.startswith("#")]
    return float(values[4])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="Release build folder holding app/halvovzo and app/halvovcz")
    parser.add_argument("--resolutions", default="100,50,31.25,20",
                        help="cell sizes [m], comma-separated (the example has 100)")
    parser.add_argument("--programs", default="halvovzo,halvovcz")
    parser.add_argument("--keep", help="keep the resampled basins and logs in this new folder")
    parser.add_argument("--example", default=EXAMPLE,
                        help="the basin of 100 m cells to resample (default: the example)")
    parser.add_argument("--repeat", type=int, default=3,
                        help="runs per program and resolution; the lowest CPU time counts")
    parser.add_argument("--days", type=int, default=STEPS,
                        help=f"days of January to run (default {STEPS})")
    args = parser.parse_args()
    if args.repeat < 1:
        raise SystemExit("--repeat must be at least 1")
    if not 1 <= args.days <= STEPS:
        raise SystemExit(f"--days must be from 1 to {STEPS}")

    programs = {
        "halvovzo": (os.path.join(os.path.abspath(args.build), "app", "halvovzo"), "small_basin.ctl"),
        "halvovcz": (os.path.join(os.path.abspath(args.build), "app", "halvovcz"), "small_basin_topmodel.ctl"),
    }
    chosen = [p for p in args.programs.split(",") if p]
    for name in chosen:
        if not os.access(programs[name][0], os.X_OK):
            raise SystemExit(f"{programs[name][0]} not found; build in Release first")
    resolutions = [float(r) for r in args.resolutions.split(",")]

    if args.keep:
        work = os.path.abspath(args.keep)
        if os.path.exists(work) and os.listdir(work):
            raise SystemExit(f"{work} is not empty; give a new or empty folder")
        os.makedirs(work, exist_ok=True)
    else:
        work = tempfile.mkdtemp(prefix="halvo_resolution_cost_")
    try:
        print(f"January in daily steps ({args.days} steps), one thread, {args.repeat} runs each; "
              f"CPU time = user + sys of the process; us/cell-step of the fastest run, "
              f"highest: of the slowest; load = highest 1-minute load average")
        rows = []
        for resolution in resolutions:
            folder = os.path.join(work, f"basin_{resolution:g}m")
            active = make_basin(folder, resolution, args.example, args.days)
            row = {"resolution": resolution, "cells": active}
            for name in chosen:
                program, control = programs[name]
                runs = [run(program, control, folder, f"{name}.log") for _ in range(args.repeat)]
                seconds = min(t for t, _ in runs)
                slowest = max(t for t, _ in runs)
                load = max(l for _, l in runs)
                row[name] = (seconds / (active * args.days) * 1e6, slowest / (active * args.days) * 1e6,
                             load)
                if name == "halvovzo":
                    limit = solver_settings(os.path.join(folder, control))
                    row["groundwater"] = groundwater_sweeps(
                        os.path.join(folder, f"{name}.log"), limit)
                    row["limit"] = limit
                times = ", ".join(f"{t:.1f}" for t, _ in runs)
                print(f"  {resolution:g} m, {name}: {times} s CPU, load {load:.1f}", flush=True)
            rows.append(row)

        print()
        header = f"{'cell [m]':>8} {'cells':>7}"
        for name in chosen:
            header += f" | {name + ' us/cell-step':>22} {'highest':>8} {'load':>5}"
        if "halvovzo" in chosen:
            header += " | groundwater sweeps per step (mean/max), largest error [m], unconverged steps"
        print(header)
        for row in rows:
            line = f"{row['resolution']:>8g} {row['cells']:>7}"
            for name in chosen:
                per_cell, highest, load = row[name]
                line += f" | {per_cell:>22.2f} {highest:>8.2f} {load:>5.1f}"
            if "groundwater" in row:
                parts = []
                for layer, (mean, most, error, unconverged) in row["groundwater"].items():
                    parts.append(f"layer {layer}: {mean:.1f}/{most} {error:.2g} {unconverged}")
                line += " | " + "; ".join(parts) if parts else " | no progress entries"
            print(line)
        if args.keep:
            print(f"\nbasins and logs kept in {work}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
