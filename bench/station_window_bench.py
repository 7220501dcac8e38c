#!/usr/bin/env python3
"""Station window benchmark: N paced simulated loggers updated through the station window
(lumbra-station) against the same N through the command-line station, in one run.

Both ways update fresh `lumbra-sim --pace` loggers. The command-line way is
station_bench.py's (`lumbra-update-cli station --once --yes`, its wall time from start to
end). The window way starts `lumbra-station --start --port ... --log FILE` on the X display,
answers its confirmation with Enter through the X server (xdotool), and takes its wall time
from that answer to the last of the N lines in its results log. Per way: the ratio of the
wall time to the largest floor of one update among the N traces (run_bench.py's floor), and
the difference of the two ratios; for the window, its own CPU time (user + system of the
window process alone, from /proc, which its workers are not part of) over the same span as a
percentage of one core.

Needs an X display with a window manager: run it under scripts/display.sh --wm.

Usage: station_window_bench.py [--build DIR] [--loggers 16] [--out FILE]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_bench import fmt, markdown_table  # noqa: E402
from station_bench import CLOCK_TICKS, env_for, finish_sims, kill_sims, own_cpu_ticks, run_station, start_sims  # noqa: E402


def answer_confirmation(timeout_s=60):
    """Presses Enter in the window titled Confirm once it is shown; the time of the press."""
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Confirm$"],
                            capture_output=True, text=True, timeout=timeout_s).stdout.split()
    if not window:
        raise RuntimeError("no confirmation was shown")
    subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], check=False, timeout=30)
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
    return time.monotonic()


def log_runs(path):
    try:
        return max(0, len(path.read_text().splitlines()) - 1)  # the CSV header aside
    except FileNotFoundError:
        return 0


def run_window(build, workdir, count):
    sims = start_sims(build, workdir, count)
    log = workdir / "results.csv"
    window = None
    try:
        ports = [arg for _, _, port in sims for arg in ("--port", port)]
        env = dict(env_for(workdir), QT_QPA_PLATFORM="xcb")
        window = subprocess.Popen([str(build / "bin/lumbra-station"), "--start", "--log", str(log)] + ports,
                                  stdout=open(workdir / "window.out", "w"), stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=env)
        started = answer_confirmation()
        ticks_at_start = own_cpu_ticks(window.pid) or 0
        # The log gets each run's line when it ends; half-second polls bound the error of the
        # wall time to 0.5 s of a run of minutes.
        ticks = ticks_at_start
        while log_runs(log) < count:
            if window.poll() is not None:
                raise RuntimeError(f"the window ended ({window.returncode}); see {workdir}")
            ticks = own_cpu_ticks(window.pid) or ticks
            time.sleep(0.5)
        wall_ms = (time.monotonic() - started) * 1000.0
        ticks = own_cpu_ticks(window.pid) or ticks
        floors = finish_sims(sims, workdir)
    finally:
        if window and window.poll() is None:
            window.terminate()
            window.wait(30)
        kill_sims(sims)
    lines = log.read_text().splitlines()[1:]
    failed = [line for line in lines if "succesfully completed" not in line]
    if failed:
        raise RuntimeError(f"runs failed through the window: {failed[:2]}")
    own_ms = 1000.0 * (ticks - ticks_at_start) / CLOCK_TICKS
    return {"wall_ms": wall_ms, "own_cpu_ms": own_ms, "floor_ms": max(f["floor_ms"] for f in floors),
            "retries": sum(f["retries"] for f in floors)}


def table(result):
    head = ("loggers", "way", "floor s", "wall s", "ratio", "own cpu % of a core", "retries")
    rows = [head]
    for way in ("station", "window"):
        r = result[way]
        rows.append((str(result["loggers"]), way, fmt(r["floor_ms"] / 1000), fmt(r["wall_ms"] / 1000),
                     fmt(r["wall_ms"] / r["floor_ms"], 4), fmt(100.0 * r["own_cpu_ms"] / r["wall_ms"], 3),
                     str(r["retries"])))
    return markdown_table(rows)


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=here.parent / "build", help="build folder (with bin/)")
    parser.add_argument("--loggers", type=int, default=16)
    parser.add_argument("--out", type=Path, help="JSON results (default BUILD/bench/station-window.json)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("station_window_bench.py: needs an X display (run it under scripts/display.sh --wm)", file=sys.stderr)
        return 2
    build = args.build.resolve()
    out = args.out or build / "bench" / "station-window.json"
    with tempfile.TemporaryDirectory(prefix="lumbra-station-window-bench-") as tmp:
        load_before = os.getloadavg()
        station = run_station(build, Path(tempfile.mkdtemp(prefix="station-", dir=tmp)), args.loggers)
        window = run_window(build, Path(tempfile.mkdtemp(prefix="window-", dir=tmp)), args.loggers)
        load_after = os.getloadavg()
    result = {"loggers": args.loggers, "station": station, "window": window}
    result["difference"] = window["wall_ms"] / window["floor_ms"] - station["wall_ms"] / station["floor_ms"]
    report = {"date": time.strftime("%Y-%m-%d %H:%M:%S"), "cpus": os.cpu_count(),
              "load_before": [round(x, 2) for x in load_before], "load_after": [round(x, 2) for x in load_after],
              "run": result}
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(report, indent=2) + "\n")
    print(table(result))
    print(f"window ratio less station ratio: {result['difference']:+.4f}")
    print(f"load average before {report['load_before']}, after {report['load_after']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
