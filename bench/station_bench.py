#!/usr/bin/env python3
"""Station benchmark: N paced simulated loggers updated at once by one station.

For each N (1, 2, 4, 8, 16 by default) N lumbra-sim instances start with --pace (every
answer delayed by its 9600-baud line time) and the built-in image expected, and one
`lumbra-update-cli station --once` updates them all, started by lumbra-bench-measure.
Per N it reports:

  * wall time of the station and its ratio to the floor of one update (the line time of
    every answered exchange plus the procedure's waits, from each simulator's trace as
    run_bench.py computes it; the largest of the N floors);
  * CPU time (user + system) of the station and all its workers, as a percentage of one
    core over the wall time;
  * peak resident memory of the largest single process, the station or one worker (as
    reported for the station with its reaped workers): the memory one logger costs.

Usage: station_bench.py [--build DIR] [--counts 1,2,4,8,16] [--out FILE]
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
from run_bench import analyse_trace, fmt, markdown_table, start_sim, wait_child  # noqa: E402


def run_station(build, root, count):
    workdir = Path(tempfile.mkdtemp(prefix=f"station-{count}-", dir=root))
    sims = []
    try:
        for k in range(count):
            simdir = workdir / f"sim{k}"
            simdir.mkdir()
            sims.append((simdir,) + start_sim(build, simdir, None, True))
        ports = [arg for _, _, port in sims for arg in ("--port", port)]
        measured = workdir / "measured.txt"
        args = [str(build / "bin/lumbra-bench-measure"), str(measured), str(build / "bin/lumbra-update-cli"),
                "station", "--once", "--yes", "--log", str(workdir / "results.jsonl")] + ports
        env = dict(os.environ, XDG_CONFIG_HOME=str(workdir / "config"))
        with open(workdir / "station.out", "w") as out:
            station = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
            wait_child(station, 3600)
        floors = []
        for simdir, sim, _ in sims:
            status, _ = wait_child(sim, 15)
            sim.stdout.close()
            if status != 0:
                raise RuntimeError(f"simulator failed ({status}); see {workdir}")
            floors.append(analyse_trace(simdir / "trace.jsonl", True))
    finally:
        for _, sim, _ in sims:
            if sim.poll() is None:
                sim.kill()
                sim.wait()
    status, wall_us, user_us, system_us, peak_rss_kib = (int(x) for x in measured.read_text().split())
    if status != 0:
        raise RuntimeError(f"station failed ({status}); see {workdir}")
    wall_ms = wall_us / 1000.0
    cpu_ms = (user_us + system_us) / 1000.0
    floor_ms = max(f["floor_ms"] for f in floors)
    return {"loggers": count, "wall_ms": wall_ms, "floor_ms": floor_ms, "ratio": wall_ms / floor_ms,
            "cpu_ms": cpu_ms, "cpu_percent": 100.0 * cpu_ms / wall_ms, "peak_rss_kib": peak_rss_kib,
            "retries": sum(f["retries"] for f in floors), "workdir": str(workdir)}


def table(results):
    head = ("loggers", "wall s", "floor s", "ratio", "cpu % of one core", "peak rss KiB", "retries")
    rows = [head] + [(str(r["loggers"]), fmt(r["wall_ms"] / 1000), fmt(r["floor_ms"] / 1000), fmt(r["ratio"], 4),
                      fmt(r["cpu_percent"], 3), str(r["peak_rss_kib"]), str(r["retries"])) for r in results]
    return markdown_table(rows)


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=here.parent / "build", help="build folder (with bin/)")
    parser.add_argument("--counts", default="1,2,4,8,16", help="comma-separated numbers of loggers")
    parser.add_argument("--out", type=Path, help="JSON results (default BUILD/bench/station.json)")
    args = parser.parse_args()
    build = args.build.resolve()
    out = args.out or build / "bench" / "station.json"
    results = []
    with tempfile.TemporaryDirectory(prefix="lumbra-station-bench-") as tmp:
        load_before = os.getloadavg()
        for count in (int(c) for c in args.counts.split(",") if c.strip()):
            results.append(run_station(build, Path(tmp), count))
            print(table(results[-1:]), flush=True)
        load_after = os.getloadavg()
    report = {"date": time.strftime("%Y-%m-%d %H:%M:%S"), "cpus": os.cpu_count(),
              "load_before": [round(x, 2) for x in load_before], "load_after": [round(x, 2) for x in load_after],
              "runs": results}
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(report, indent=2) + "\n")
    print(table(results))
    print(f"load average before {report['load_before']}, after {report['load_after']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
