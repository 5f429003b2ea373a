"""The water balance over every store of one run of the example basin, as the
weather comparison (scripts/compare-weathers.py) takes it: precipitation
less evapotranspiration, outflow, abstractions and groundwater leaving at
the fixed heads, less the change of every store from the start state the
run read (the stored state files of its folder) to the end state it wrote.

  python3 piece_balance.py <program> <run folder> <output folder>

prints "residual <mm>" and the terms; exit status 1 when the balance cannot
be taken."""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "compare-weathers.py")


def main(program, folder, out):
    spec = importlib.util.spec_from_file_location("compare_weathers", SCRIPT)
    weathers = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(weathers)
    chosen = [p for p in weathers.PROGRAMS if p.name == program]
    if not chosen:
        print(f"no program {program}")
        return 1
    with open(os.path.join(folder, chosen[0].control)) as f:
        control = f.read()
    figures = {"dates": []}
    weathers.balance_figures(figures, chosen[0], folder, out, weathers.Basin(folder), control)
    balance = figures["balance"]
    print("residual", balance["residual"])
    print(" ".join(f"{k}={v}" for k, v in balance.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
