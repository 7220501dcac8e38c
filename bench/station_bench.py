#!/usr/bin/env python3
"""Station benchmark: N paced simulated loggers updated by one station, and the same N
updated by N updaters started by hand, side by side.

For each N (1, 8, 16, 32 by default) N lumbra-sim instances start with --pace (every
answer delayed by its 9600-baud line time) and the built-in image expected, and one
`lumbra-update-cli station --once` updates them all, started by lumbra-bench-measure. Then
N fresh simulators are updated by N `lumbra-update-cli --port P --yes --json` processes
started at once, each by lumbra-bench-measure. Per N it reports:

  * the floor of one update (the line time of every answered exchange, the logger's own
    work on each request and the procedure's waits, from each simulator's trace as
    run_bench.py computes it; the largest of the N floors of each way);
  * the wall time of each way (the station's; from the first updater's start to the last
    one's end) and its ratio to that way's floor, and the difference of the two ratios;
  * the station's own CPU time (user + system of the station process alone, from
    /proc, sampled until it ends) as a percentage of one core over its wall time, and the
    CPU of the station with all its workers;
  * the peak resident memory of the largest single process of the station's run, and the
    records sent again over all N loggers of each way.

Usage: station_bench.py [--build DIR] [--counts 1,8,16,32] [--out FILE]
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
from run_bench import analyse_trace, fmt, markdown_table, start_sim  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start_sims(build, root, count):
    sims = []
    for k in range(count):
        simdir = root / f"sim{k}"
        simdir.mkdir()
        sims.append((simdir,) + start_sim(build, simdir, None, True))
    return sims


def finish_sims(sims, workdir):
    """Waits for each simulator to end; the floor analysis of each trace."""
    floors = []
    for simdir, sim, _ in sims:
        try:
            status = sim.wait(15)
        except subprocess.TimeoutExpired:
            status = None
        sim.stdout.close()
        if status != 0:
            raise RuntimeError(f"simulator failed ({status}); see {workdir}")
        floors.append(analyse_trace(simdir / "trace.jsonl", True))
    return floors


def kill_sims(sims):
    for _, sim, _ in sims:
        if sim.poll() is None:
            sim.kill()
            sim.wait()


def read_measured(path):
    status, wall_us, user_us, system_us, peak_rss_kib = (int(x) for x in path.read_text().split())
    return {"status": status, "wall_ms": wall_us / 1000.0, "cpu_ms": (user_us + system_us) / 1000.0,
            "peak_rss_kib": peak_rss_kib}


def own_cpu_ticks(pid):
    """User + system clock ticks of the process alone (not its children); None once gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None
    return int(fields[11]) + int(fields[12])  # utime, stime


def child_of(pid):
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except FileNotFoundError:
        return None
    return int(children[0]) if children else None


def env_for(workdir):
    return dict(os.environ, XDG_CONFIG_HOME=str(workdir / "config"))


def run_station(build, workdir, count):
    sims = start_sims(build, workdir, count)
    try:
        ports = [arg for _, _, port in sims for arg in ("--port", port)]
        measured = workdir / "measured.txt"
        args = [str(build / "bin/lumbra-bench-measure"), str(measured), str(build / "bin/lumbra-update-cli"),
                "station", "--once", "--yes", "--log", str(workdir / "results.jsonl")] + ports
        own_ticks = 0
        with open(workdir / "station.out", "w") as out:
            measure = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                       env=env_for(workdir))
            station = None
            # The station's own CPU time is read from /proc until it ends (the last sample at
            # most half a second before its end, when it only waits for its last worker).
            while measure.poll() is None:
                station = station or child_of(measure.pid)
                ticks = own_cpu_ticks(station) if station else None
                own_ticks = ticks if ticks is not None else own_ticks
                time.sleep(0.5)
        floors = finish_sims(sims, workdir)
    finally:
        kill_sims(sims)
    result = read_measured(measured)
    if result["status"] != 0:
        raise RuntimeError(f"station failed ({result['status']}); see {workdir}")
    result["own_cpu_ms"] = 1000.0 * own_ticks / CLOCK_TICKS
    result["floor_ms"] = max(f["floor_ms"] for f in floors)
    result["retries"] = sum(f["retries"] for f in floors)
    return result


def run_by_hand(build, workdir, count):
    sims = start_sims(build, workdir, count)
    try:
        started = []
        processes = []
        origin = time.monotonic()
        for k, (_, _, port) in enumerate(sims):
            measured = workdir / f"measured{k}.txt"
            args = [str(build / "bin/lumbra-bench-measure"), str(measured), str(build / "bin/lumbra-update-cli"),
                    "--port", port, "--yes", "--json"]
            started.append((time.monotonic() - origin, measured))
            processes.append(subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              stdin=subprocess.DEVNULL, env=env_for(workdir)))
        for process in processes:
            process.wait(3600)
        floors = finish_sims(sims, workdir)
    finally:
        kill_sims(sims)
    runs = [(offset, read_measured(path)) for offset, path in started]
    failed = [run["status"] for _, run in runs if run["status"] != 0]
    if failed:
        raise RuntimeError(f"updaters failed ({failed}); see {workdir}")
    return {"wall_ms": max(offset * 1000.0 + run["wall_ms"] for offset, run in runs),
            "cpu_ms": sum(run["cpu_ms"] for _, run in runs),
            "floor_ms": max(f["floor_ms"] for f in floors), "retries": sum(f["retries"] for f in floors)}


def run_count(build, root, count):
    station_dir = Path(tempfile.mkdtemp(prefix=f"station-{count}-", dir=root))
    hand_dir = Path(tempfile.mkdtemp(prefix=f"hand-{count}-", dir=root))
    station = run_station(build, station_dir, count)
    hand = run_by_hand(build, hand_dir, count)
    station_ratio = station["wall_ms"] / station["floor_ms"]
    hand_ratio = hand["wall_ms"] / hand["floor_ms"]
    return {"loggers": count, "station": station, "hand": hand, "station_ratio": station_ratio,
            "hand_ratio": hand_ratio, "difference": station_ratio - hand_ratio,
            "station_own_cpu_percent": 100.0 * station["own_cpu_ms"] / station["wall_ms"],
            "station_total_cpu_percent": 100.0 * station["cpu_ms"] / station["wall_ms"]}


def table(results):
    head = ("loggers", "floor s", "station s", "station ratio", "by hand s", "by hand ratio", "difference",
            "station's own cpu %", "with workers cpu %", "peak rss KiB", "retries station / by hand")
    rows = [head] + [(str(r["loggers"]), fmt(r["station"]["floor_ms"] / 1000), fmt(r["station"]["wall_ms"] / 1000),
                      fmt(r["station_ratio"], 4), fmt(r["hand"]["wall_ms"] / 1000), fmt(r["hand_ratio"], 4),
                      fmt(r["difference"], 4), fmt(r["station_own_cpu_percent"], 3),
                      fmt(r["station_total_cpu_percent"], 3), str(r["station"]["peak_rss_kib"]),
                      f'{r["station"]["retries"]} / {r["hand"]["retries"]}') for r in results]
    return markdown_table(rows)


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=here.parent / "build", help="build folder (with bin/)")
    parser.add_argument("--counts", default="1,8,16,32", help="comma-separated numbers of loggers")
    parser.add_argument("--out", type=Path, help="JSON results (default BUILD/bench/station.json)")
    args = parser.parse_args()
    build = args.build.resolve()
    out = args.out or build / "bench" / "station.json"
    results = []
    with tempfile.TemporaryDirectory(prefix="lumbra-station-bench-") as tmp:
        load_before = os.getloadavg()
        for count in (int(c) for c in args.counts.split(",") if c.strip()):
            results.append(run_count(build, Path(tmp), count))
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
