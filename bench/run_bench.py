#!/usr/bin/env python3
"""Whole-run benchmark of the updater against the simulated logger.

For each image (the built-in one and file images of 64, 514 and 2,048 records) one full
update runs against lumbra-sim with --pace (answers delayed by their 9600-baud line time)
and one without. Per run it reports:

  * wall time of lumbra-update-cli, and its ratio to the floor: the line time of every
    answered exchange (request + answer characters, 10 bits each at 9600 baud) plus the
    fixed waits of the procedure (100 ms after each wake frame, 1 ms after the bootloader
    entry, read time-out and retry pause of an identify the rebooting logger leaves
    unanswered, 500 ms before and 4,000 ms after the start record) and the logger's own
    work on each answered request (the processing time the simulator writes into its
    trace: programming, reading back, erasing), all from the trace;
  * CPU time (user + system) of the updater as a percentage of its wall time;
  * peak resident memory of the updater;
  * turnaround: time from the simulator sending a data record's read-back (or a block a
    verify reads) to it receiving the next one (median and worst), from the trace timestamps;
  * simulator lateness: how much later than its due time (line time and processing) an
    answer went out;
  * retries: records sent again because their answer missed the updater's read time-out;
  * converter hold: how long an answer's tail waited in the simulator's USB converter model.

With --converter-latency-ms 0,1,16 every run is made once per latency timer of the
simulator's USB converter model (0: none, a pseudo-terminal passes every byte at once).

The built-in image is also updated once through the window (lumbra-bench-window drives
lumbra-update's main window offscreen, answering "Yes"), and the window's peak resident
memory is measured once more at an idle start-up.

With --verify, each image is also verified (lumbra-update-cli verify) against a simulated
logger that holds it (an unpaced update first, kept in a state file), paced and unpaced:
its floor is the line time of every block read plus the same waits, without the 500 ms
before the start record (a verify programs nothing).
Paced runs take about 25 s (64 records), 2.6 min (514) and 10 min (2,048).

Usage: run_bench.py [--build DIR] [--out FILE] [--sizes builtin,64,514,2048]
                    [--no-pace-only] [--no-window] [--no-update] [--verify] [--jobs N]
                    [--keep DIR] [--converter-latency-ms 0,1,16] [-- SIM-OPTION ...]
"""
import argparse
import concurrent.futures
import json
import os
import platform
import random
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "firmware"))
from make_image import END_RECORD, HEADER, VECTOR_TABLE_BLOCK, record  # noqa: E402  the built-in image's layout

BAUD = 9600
BITS_PER_CHAR = 10
FIRST_DATA_BLOCK = 0x0400

# Waits the procedure makes after a request, whatever the line speed.
WAIT_AFTER_MS = {"wake": 100.0, "cFC_ENTER_BOOTLOADER": 1.0, "cBL_START_APPLICATION": 4000.0}
PAUSE_BEFORE_START_MS = 500.0
RETRY_PAUSE_MS = 100.0
READ_TIMEOUT_CONSTANT_MS = 200.0
FRAME_SIZE = 8
NO_ANSWER_EXPECTED = {"wake", "cFC_ENTER_BOOTLOADER", "cBL_START_APPLICATION"}


def line_ms(chars):
    return chars * BITS_PER_CHAR * 1000.0 / BAUD


# ---------------------------------------------------------------- image files

def write_image(path, records):
    """An image of `records` 64-byte data records for the simulator's default logger:
    the vector-table block in the middle, the others from block 0x0400 up."""
    if not 1 <= records <= 0x10000 - FIRST_DATA_BLOCK:
        raise ValueError("record count out of range")
    rng = random.Random(records)
    blocks = [FIRST_DATA_BLOCK + i for i in range(records - 1)]
    blocks.insert(len(blocks) // 2, VECTOR_TABLE_BLOCK)
    lines = [f"{k}={v}" for k, v in HEADER]
    lines += [record(b, rng.randbytes(64)) for b in blocks]
    lines.append(END_RECORD)
    Path(path).write_text("\n".join(lines) + "\n", encoding="ascii")


# ---------------------------------------------------------------- trace analysis

def read_trace(path):
    events = []
    with open(path, encoding="utf-8") as f:
        for text in f:
            e = json.loads(text)
            if e.get("faults"):
                raise RuntimeError(f"trace shows injected faults: {text.strip()}")
            if e["dir"] in ("in", "out"):
                events.append(e)
    return events


def converter_holds(path):
    """How long each answer's tail waited in the USB converter: from the answer leaving the
    logger to the last packet the converter sent before the next request."""
    holds, answered_at, last_packet = [], None, None
    with open(path, encoding="utf-8") as f:
        for e in map(json.loads, f):
            if e["dir"] == "usb" and answered_at is not None:
                last_packet = e["time_ms"]
            elif e["dir"] in ("in", "out"):
                if last_packet is not None:
                    holds.append(last_packet - answered_at)
                answered_at = e["time_ms"] if e["dir"] == "out" and e["bytes"] else None
                last_packet = None
    if last_packet is not None:
        holds.append(last_packet - answered_at)
    return holds


def pair_exchanges(events):
    """(request, answer or None) for every request, in order."""
    pairs = []
    for e in events:
        if e["dir"] == "in":
            pairs.append([e, None])
        elif pairs and pairs[-1][1] is None and e["bytes"]:
            pairs[-1][1] = e
    return pairs


def is_data(e):
    return e["command"].startswith("data ")


def is_block_read(e):
    """A memory read of an image block (the information block is read at 0x0060)."""
    return e["command"].startswith("cBL_READ_MEMORY ") and e["command"] != "cBL_READ_MEMORY 0x0060"


def is_record(e):
    """A record of the image: a data record sent, or an image block read back by a verify."""
    return is_data(e) or is_block_read(e)


def summary_ms(values):
    if not values:
        return {"median": None, "mean": None, "worst": None, "count": 0}
    return {"median": round(statistics.median(values), 3), "mean": round(statistics.fmean(values), 3),
            "worst": round(max(values), 3), "count": len(values)}


def analyse_trace(path, paced, pause_before_start=True):
    """Floor, turnaround and lateness of one run; without pacing the floor is the waits alone.
    A request sent again after an answered one (the answer came too late for the updater's
    read time-out) is a retry: it adds nothing to the floor and no turnaround. A verify
    makes no pause before the start record (pause_before_start False)."""
    pairs = pair_exchanges(read_trace(path))
    chars = line_chars = records = retries = 0
    wait = work = 0.0
    turnaround, lateness = [], []
    previous = (None, None)
    for request, answer in pairs:
        req_chars = len(request["bytes"]) // 2
        chars += req_chars + (len(answer["bytes"]) // 2 if answer else 0)
        command = request["command"].split(" ")[0]
        wait += WAIT_AFTER_MS.get(command, 0.0)
        if command == "cBL_START_APPLICATION" and pause_before_start:
            wait += PAUSE_BEFORE_START_MS
        retry = previous[1] is not None and request["bytes"] == previous[0]["bytes"]
        if retry:
            retries += 1
        elif answer is None:
            if command not in NO_ANSWER_EXPECTED:  # the rebooting logger's silent identify
                wait += FRAME_SIZE + READ_TIMEOUT_CONSTANT_MS + RETRY_PAUSE_MS
        else:
            line_chars += req_chars + len(answer["bytes"]) // 2
            work += answer.get("processing_ms", 0)
            records += is_record(request)
            if is_record(request) and previous[1] is not None and is_record(previous[1]):
                turnaround.append(request["time_ms"] - previous[1]["time_ms"])
        if answer is not None and paced:
            exchange = req_chars + len(answer["bytes"]) // 2
            due = line_ms(exchange) + answer.get("processing_ms", 0)
            lateness.append(answer["time_ms"] - request["time_ms"] - due)
        previous = (request, answer)
    line_time = line_ms(line_chars) if paced else 0.0
    return {
        "records": records,
        "retries": retries,
        "chars": chars,
        "line_ms": line_time,
        "waits_ms": wait,
        "logger_ms": work,
        "floor_ms": line_time + wait + work,
        "turnaround_ms": summary_ms(turnaround),
        "lateness_ms": summary_ms(lateness),
        "converter_hold_ms": summary_ms(converter_holds(path)),
    }


# ---------------------------------------------------------------- processes

def wait_child(proc, timeout_s):
    """Waits for proc; (exit status, rusage). Kills it after timeout_s."""
    deadline = time.monotonic() + timeout_s
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return proc.returncode, usage
        if time.monotonic() > deadline:
            proc.kill()
            deadline = float("inf")
        time.sleep(0.05)


def start_sim(build, workdir, image, pace, extra=()):
    args = [str(build / "bin/lumbra-sim"), "--exit-after-update", "--trace", str(workdir / "trace.jsonl"), *extra]
    if pace:
        args.append("--pace")
    if image:
        args += ["--image", str(image)]
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(workdir / "sim.err", "w"),
                           stdin=subprocess.DEVNULL)
    ready, _, _ = select.select([sim.stdout], [], [], 10)
    port = sim.stdout.readline().decode().strip() if ready else ""
    if not port:
        sim.kill()
        sim.wait()
        raise RuntimeError("lumbra-sim did not start: " + (workdir / "sim.err").read_text())
    return sim, port


def cli_command(build, port, image):
    args = [str(build / "bin/lumbra-update-cli"), "--yes", "--max-restarts", "0", "--port", port]
    return args + (["--file", str(image)] if image else [])


def verify_command(build, port, image):
    args = [str(build / "bin/lumbra-update-cli"), "verify", "--max-restarts", "0", "--port", port]
    return args + (["--file", str(image)] if image else [])


def window_command(build, port, image):
    if image is not None:
        raise ValueError("the window run updates with the built-in image")
    return [str(build / "bin/lumbra-bench-window"), port]


# More lumbra-sim options for every measured run (after -- on the command line).
SIM_ARGS = []


def converter_args(latency_ms):
    """The simulator's options for a USB converter with this latency timer (0: none)."""
    return ["--converter-latency-ms", str(latency_ms)] if latency_ms else []


def run_update(build, workdir, access_code, image, pace, command, latency_ms=0):
    """One full update (or verify) by the program command(build, port, image) gives; the
    measurements of that program and of the trace. A verify runs against a logger that
    holds the image: an unpaced update first, kept in a state file. latency_ms: the
    converter's latency timer in the measured run."""
    config = workdir / "config" / "Tarnwick"
    config.mkdir(parents=True, exist_ok=True)
    if image:  # image files need the internal service mode
        (config / "Kest.conf").write_text(f"intern={access_code}\n")
    env = dict(os.environ, XDG_CONFIG_HOME=str(workdir / "config"), QT_QPA_PLATFORM="offscreen")
    verify = command is verify_command
    extra = ["--state", str(workdir / "memory.state")] if verify else []
    if verify:
        prepare = workdir / "prepare"
        prepare.mkdir()
        sim, port = start_sim(build, prepare, image, False, extra)
        subprocess.run(cli_command(build, port, image), env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        wait_child(sim, 15)
        sim.stdout.close()
    sim, port = start_sim(build, workdir, image, pace, extra + converter_args(latency_ms) + SIM_ARGS)
    args = command(build, port, image)
    measured = workdir / "measured.txt"
    with open(workdir / "update.out", "w") as out:
        updater = subprocess.Popen([str(build / "bin/lumbra-bench-measure"), str(measured)] + args, stdout=out,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        wait_child(updater, 3600)
    if verify:  # a verify completes no update: the simulator serves on until told to stop
        sim.send_signal(signal.SIGTERM)
    sim_status, sim_usage = wait_child(sim, 15)
    sim.stdout.close()
    status, wall_us, user_us, system_us, peak_rss_kib = (int(x) for x in measured.read_text().split())
    if status != 0 or sim_status != 0:
        raise RuntimeError(f"run failed (updater {status}, simulator {sim_status}); see {workdir}")
    result = analyse_trace(workdir / "trace.jsonl", pace, pause_before_start=not verify)
    wall_ms = wall_us / 1000.0
    cpu_ms = (user_us + system_us) / 1000.0
    result.update({
        "wall_ms": wall_ms,
        "ratio": wall_ms / result["floor_ms"],
        "cpu_ms": cpu_ms,
        "cpu_percent": 100.0 * cpu_ms / wall_ms,
        "peak_rss_kib": peak_rss_kib,
        "sim_cpu_ms": (sim_usage.ru_utime + sim_usage.ru_stime) * 1000.0,
        "overhead_per_record_ms": (wall_ms - result["floor_ms"]) / max(result["records"], 1),
    })
    return result


def vm_hwm_kib(pid):
    try:
        for text in Path(f"/proc/{pid}/status").read_text().splitlines():
            if text.startswith("VmHWM:"):
                return int(text.split()[1])
    except OSError:
        pass
    return 0


def window_idle_peak_rss(build, workdir):
    """Peak RSS (VmHWM, which starts afresh at exec) of the window started offscreen and
    left idle until its memory settles."""
    program = build / "bin/lumbra-update"
    if not program.exists():
        return None
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(workdir / "window-config"))
    window = subprocess.Popen([str(program), "port:/dev/null"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak, stable_since, deadline = 0, time.monotonic(), time.monotonic() + 20
    while time.monotonic() < deadline and window.poll() is None:
        now_peak = vm_hwm_kib(window.pid)
        if now_peak > peak:
            peak, stable_since = now_peak, time.monotonic()
        elif peak and time.monotonic() - stable_since > 2.0:
            break
        time.sleep(0.1)
    if window.poll() is None:
        window.send_signal(signal.SIGTERM)
    wait_child(window, 10)
    return peak


# ---------------------------------------------------------------- report

def codec_ns(build):
    """Nanoseconds per call of the record codec, from a short run of the micro-benchmark."""
    program = build / "bin/lumbra-bench-codec"
    if not program.exists():
        return None
    text = subprocess.run([str(program), "--benchmark_format=json", "--benchmark_min_time=0.2"],
                          capture_output=True, text=True, check=True).stdout
    return {b["name"]: round(b["cpu_time"], 1) for b in json.loads(text)["benchmarks"]}


def access_code_of(build):
    for text in (build / "CMakeCache.txt").read_text().splitlines():
        if text.startswith("LUMBRA_ACCESS_CODE:"):
            return text.split("=", 1)[1]
    raise RuntimeError("LUMBRA_ACCESS_CODE not found in the build's CMakeCache.txt")


def run_case(build, root, access_code, size, pace, command=cli_command, latency_ms=0):
    workdir = Path(tempfile.mkdtemp(prefix=f"{size}-{'paced' if pace else 'fast'}-{latency_ms}ms-", dir=root))
    image = None
    if size != "builtin":
        image = workdir / "image.hex"
        write_image(image, int(size))
    result = run_update(build, workdir, access_code, image, pace, command, latency_ms)
    program = command(build, "", None)[0].rsplit("/", 1)[-1] + (" verify" if command is verify_command else "")
    result.update({"workdir": str(workdir), "image": size, "paced": pace, "program": program,
                   "converter_ms": latency_ms})
    return result


def linear_fit(points):
    """Least-squares line through (x, y) points: (slope, intercept); None below two x values."""
    xs = [x for x, _ in points]
    if len(set(xs)) < 2:
        return None
    slope, intercept = statistics.linear_regression(xs, [y for _, y in points])
    return slope, intercept


def growth(results, paced):
    """Cost above the floor and CPU time against the record count: per-record slope and fixed part."""
    runs = [r for r in results
            if r["paced"] == paced and r["program"] == "lumbra-update-cli" and not r.get("converter_ms")]
    fits = {}
    for key, value in (("excess_ms", lambda r: r["wall_ms"] - r["floor_ms"]), ("cpu_ms", lambda r: r["cpu_ms"])):
        fit = linear_fit([(r["records"], value(r)) for r in runs])
        if fit:
            fits[key] = {"per_record": round(fit[0], 4), "fixed": round(fit[1], 2)}
    return fits


def fmt(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def table(results):
    head = ("program", "image", "paced", "converter ms", "records", "retries", "wall s", "floor s", "ratio", "cpu %",
            "cpu ms/rec", "rss KiB", "turn med ms", "turn max ms", "late med ms", "late max ms", "hold mean ms")
    rows = [head]
    for r in results:
        turn, late = r["turnaround_ms"], r["lateness_ms"]
        rows.append((r["program"].replace("lumbra-", ""), r["image"], "yes" if r["paced"] else "no",
                     str(r.get("converter_ms", 0)), str(r["records"]), str(r["retries"]), fmt(r["wall_ms"] / 1000), fmt(r["floor_ms"] / 1000),
                     fmt(r["ratio"], 4), fmt(r["cpu_percent"], 3), fmt(r["cpu_ms"] / r["records"], 3),
                     str(r["peak_rss_kib"]), fmt(turn["median"], 3), fmt(turn["worst"], 3),
                     fmt(late["median"], 3), fmt(late["worst"], 3), fmt(r["converter_hold_ms"]["mean"], 3)))
    return markdown_table(rows)


def markdown_table(rows):
    """rows (the head first) as a Markdown table, right-aligned columns."""
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = ["| " + " | ".join(c.rjust(w) for c, w in zip(row, widths)) + " |" for row in rows]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def latencies(text):
    """A comma-separated list of latency timers in ms, 0 to 255 each."""
    values = [int(v) for v in text.split(",") if v.strip()]
    if not values or any(not 0 <= v <= 255 for v in values):
        raise argparse.ArgumentTypeError(f"{text}: latency timers are 0 to 255 ms")
    return values


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=here.parent / "build", help="build folder (with bin/)")
    parser.add_argument("--out", type=Path, help="JSON results (default BUILD/bench/results.json)")
    parser.add_argument("--sizes", default="builtin,64,514,2048",
                        help="comma-separated: builtin and/or record counts of file images")
    parser.add_argument("--no-pace-only", action="store_true", help="only the runs without pacing")
    parser.add_argument("--jobs", type=int, default=1,
                        help="paced runs at once (they mostly wait; 1 gives the cleanest figures)")
    parser.add_argument("--keep", type=Path, help="keep every run's trace and output in this folder")
    parser.add_argument("--no-window", dest="window", action="store_false",
                        help="skip the update through the window (lumbra-bench-window)")
    parser.add_argument("--no-update", dest="update", action="store_false",
                        help="skip the updates through the command line")
    parser.add_argument("--verify", action="store_true", help="also verify each image (lumbra-update-cli verify)")
    parser.add_argument("--converter-latency-ms", default="0", type=latencies,
                        help="comma-separated latency timers of the simulator's USB converter, each run made "
                             "once per value (0: no converter, as a pseudo-terminal)")
    parser.add_argument("sim_args", nargs="*", help="more lumbra-sim options for the measured runs (after --)")
    args = parser.parse_args()
    SIM_ARGS[:] = args.sim_args
    build = args.build.resolve()
    out = args.out or build / "bench" / "results.json"
    access_code = access_code_of(build)
    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]

    with tempfile.TemporaryDirectory(prefix="lumbra-bench-") as tmp:
        root = Path(tmp)
        if args.keep:
            args.keep.mkdir(parents=True, exist_ok=True)
            root = args.keep.resolve()
        load_before = os.getloadavg()
        commands = ([cli_command] if args.update else []) + ([verify_command] if args.verify else [])
        cases = [(s, c, ms) for c in commands for s in sizes for ms in args.converter_latency_ms]
        results = [run_case(build, root, access_code, s, False, c, ms) for s, c, ms in cases]
        if not args.no_pace_only:
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
                results += list(pool.map(lambda case: run_case(build, root, access_code, case[0], True, *case[1:]),
                                         cases))
        if args.window and (build / "bin/lumbra-bench-window").exists():
            results.append(run_case(build, root, access_code, "builtin", not args.no_pace_only, window_command))
        window_rss = window_idle_peak_rss(build, root)
        codec = codec_ns(build)
        load_after = os.getloadavg()

    report = {
        "host": {"cpus": os.cpu_count(), "machine": platform.machine(),
                 "load_before": [round(x, 2) for x in load_before],
                 "load_after": [round(x, 2) for x in load_after]},
        "date": time.strftime("%Y-%m-%d %H:%M:%S"),
        "jobs": args.jobs,
        "window_idle_peak_rss_kib": window_rss,
        "codec_cpu_ns": codec,
        "runs": results,
        "growth": {"paced": growth(results, True), "unpaced": growth(results, False)},
    }
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(report, indent=2) + "\n")
    print(table(results))
    for mode, fits in report["growth"].items():
        for key, fit in fits.items():
            print(f"{mode}: {key} = {fit['per_record']} ms per record + {fit['fixed']} ms")
    print(f"window (lumbra-update, offscreen, idle start-up) peak RSS: {window_rss} KiB")
    print(f"codec CPU time per call (ns): {codec}")
    print(f"load average before {report['host']['load_before']}, after {report['host']['load_after']}")
    print(f"results: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
