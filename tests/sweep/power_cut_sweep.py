#!/usr/bin/env python3
"""Power-cut sweep: cuts the simulated logger's power at each request of an update and
checks that the command-line updater, run again, always recovers it.

For every cut point k: lumbra-sim runs with --state and --power-cut-at k, the updater
runs against it until the line goes dead; lumbra-sim starts again from the same state file
(the logger powers up as the hardware would), the updater runs again with its automatic
restarts, and the cut point counts as recovered when that run ends with status 0, the
simulator saw the new application answer, and the state file holds the whole image.
It counts as bricked when either simulator started an application from an incomplete image.

  power_cut_sweep.py --build build --sample 60        # CI: every critical point + spread points
  power_cut_sweep.py --build build --full             # every request of both updates
  power_cut_sweep.py --build build --margins          # largest processing times tolerated

--records N uses a generated image of N data records instead of the built-in one; --jobs
runs cut points at once (they mostly wait); --converter-latency-ms N puts the simulator's
model of the USB converter with that latency timer on the line. --kinds limits the margins
to some processing times (--kinds program-ms:200, the search's upper end after the colon),
--retry-only searches only the largest time without a retry. Exit status 0 when every
point recovered.
"""
import argparse
import concurrent.futures
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import run_bench  # noqa: E402  image files, the access code, child waits

BUILT_IN_IMAGE = ROOT / "firmware" / "Lumbra_V1_16_PF16_PR18_BL3_0.hex"
VECTOR_TABLE = "data 0x03DF"


# ---------------------------------------------------------------- image and state files

def image_blocks(path):
    """Address -> 64 data bytes of every 64-byte data record of an image file."""
    blocks = {}
    for text in Path(path).read_text(encoding="ascii").splitlines():
        if not text.startswith(":"):
            continue
        raw = bytes.fromhex(text[1:])
        if raw[0] == 64 and raw[3] == 0:
            blocks[raw[1] << 8 | raw[2]] = raw[4:4 + 64]
    return blocks


def state_blocks(path):
    """Address -> 64 bytes of a simulator state file; erased blocks are left out there."""
    blocks = {}
    if not Path(path).exists():
        return blocks
    for text in Path(path).read_text(encoding="ascii").splitlines()[1:]:
        if text != "end":
            blocks[int(text[:4], 16)] = bytes.fromhex(text[5:])
    return blocks


# ---------------------------------------------------------------- processes

class Setup:
    def __init__(self, build, image, format_memory, sim_args, pace=False):
        self.build = Path(build)
        self.image = image  # None: the built-in image
        self.format_memory = format_memory
        self.sim_args = list(sim_args) + (["--pace"] if pace else [])
        self.access_code = run_bench.access_code_of(self.build)

    def image_path(self):
        return self.image or BUILT_IN_IMAGE


def start_sim(setup, workdir, name, extra):
    args = [str(setup.build / "bin/lumbra-sim"), "--link", str(workdir / "port"),
            "--trace", str(workdir / f"{name}.trace")] + setup.sim_args + extra
    if setup.image:
        args += ["--image", str(setup.image)]
    err = open(workdir / f"{name}.err", "w")
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL)
    err.close()
    ready, _, _ = select.select([sim.stdout], [], [], 10)
    if not ready or not sim.stdout.readline():
        sim.kill()
        sim.wait()
        raise RuntimeError("lumbra-sim did not start: " + (workdir / f"{name}.err").read_text())
    return sim


def run_updater(setup, workdir, name):
    """(exit status, seconds) of one run of lumbra-update-cli against workdir/port."""
    config = workdir / "config" / "Tarnwick"
    config.mkdir(parents=True, exist_ok=True)
    (config / "Kest.conf").write_text(f"intern={setup.access_code}\n")
    args = [str(setup.build / "bin/lumbra-update-cli"), "--yes", "--port", str(workdir / "port")]
    if setup.format_memory:
        args.append("--format-memory")
    if setup.image:
        args += ["--file", str(setup.image)]
    env = dict(os.environ, XDG_CONFIG_HOME=str(workdir / "config"))
    start = time.monotonic()
    with open(workdir / f"{name}.out", "w") as out:
        updater = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        status, _ = run_bench.wait_child(updater, 1800)
    return status, time.monotonic() - start


def stop_sim(sim, timeout_s=30):
    status, _ = run_bench.wait_child(sim, timeout_s)
    sim.stdout.close()
    return status


def requests_of(trace):
    """Commands of the frames and record lines the simulator received, in order."""
    names = []
    for text in Path(trace).read_text(encoding="utf-8").splitlines():
        e = json.loads(text)
        if e["dir"] == "in" and e["kind"] in ("frame", "line"):
            names.append(e["command"])
    return names


def bricked_in(trace):
    """Whether the simulator started an application from an incomplete image (a brick keeps
    serving silently, so its exit status may never come)."""
    return any(json.loads(text)["mode"] == "bricked" for text in Path(trace).read_text(encoding="utf-8").splitlines())


def reference(setup, root):
    """The requests of an uninterrupted update, and whether it ended well."""
    workdir = Path(tempfile.mkdtemp(prefix="reference-", dir=root))
    sim = start_sim(setup, workdir, "sim", ["--exit-after-update"])
    status, seconds = run_updater(setup, workdir, "run")
    sim_status = stop_sim(sim)
    return requests_of(workdir / "sim.trace"), status == 0 and sim_status == 0, seconds


def cut_point(setup, root, k, command):
    workdir = Path(tempfile.mkdtemp(prefix=f"cut{k:05d}-", dir=root))
    state = workdir / "state"
    sim = start_sim(setup, workdir, "cut", ["--state", str(state), "--power-cut-at", str(k)])
    run_updater(setup, workdir, "cut")
    cut_status = stop_sim(sim)
    sim = start_sim(setup, workdir, "again", ["--state", str(state), "--exit-after-update"])
    status, seconds = run_updater(setup, workdir, "again")
    again_status = stop_sim(sim)
    bricked = 5 in (cut_status, again_status) or bricked_in(workdir / "cut.trace") or bricked_in(
        workdir / "again.trace")
    complete = state_blocks(state) == image_blocks(setup.image_path())
    recovered = cut_status == 4 and status == 0 and again_status == 0 and complete
    return {"cut": k, "command": command, "format": setup.format_memory, "recovered": recovered, "bricked": bricked,
            "recovery_s": round(seconds, 2), "detail": f"cut {cut_status}, updater {status}, simulator {again_status}, "
                                                      f"image {'complete' if complete else 'incomplete'}; {workdir}"}


# ---------------------------------------------------------------- cut points

def first_index(requests, predicate, start=0):
    return next((i for i in range(start, len(requests)) if predicate(requests[i])), None)


def critical_points(requests):
    """Cut points (1-based) around every request where the logger's state changes."""
    data = [i for i, r in enumerate(requests) if r.startswith("data ") and r != VECTOR_TABLE]
    blocks = [i for i, r in enumerate(requests) if r.startswith("cFC_MEMORY cFMT_BLOCK")]
    marks = [first_index(requests, lambda r: r == "cFC_ENTER_BOOTLOADER"),
             first_index(requests, lambda r: r.startswith("cBL_ERASE")),
             first_index(requests, lambda r: r == VECTOR_TABLE),
             first_index(requests, lambda r: r.startswith("cBL_START_APPLICATION")),
             first_index(requests, lambda r: r == "cFC_MEMORY cFMT_BEGIN"),
             first_index(requests, lambda r: r == "cFC_MEMORY cFMT_END"),
             first_index(requests, lambda r: r == "cFC_FINAL")]
    marks += [data[0], data[-1]] if data else []
    marks += [blocks[0], blocks[len(blocks) // 2], blocks[-1]] if blocks else []
    points = set()
    for m in marks:
        if m is not None:
            points.update(k for k in (m, m + 1, m + 2) if 1 <= k <= len(requests))
    return points


def spread_points(count, total, taken):
    points = set()
    step = max(total / max(count, 1), 1.0)
    k = step / 2
    while len(points) < count and k <= total:
        if int(k) + 1 not in taken:
            points.add(int(k) + 1)
        k += step
    return points


def plan(plain, formatted, sample):
    """(setup flag, cut points) for both updates: all of them, or critical + spread points."""
    if sample is None:
        return {False: range(1, len(plain) + 1), True: range(1, len(formatted) + 1)}
    chosen = {False: critical_points(plain), True: critical_points(formatted)}
    missing = max(sample - len(chosen[False]) - len(chosen[True]), 0)
    share = {False: missing * len(plain) // (len(plain) + len(formatted))}
    share[True] = missing - share[False]
    for flag, requests in ((False, plain), (True, formatted)):
        chosen[flag] |= spread_points(min(share[flag], len(requests) - len(chosen[flag])), len(requests), chosen[flag])
    return {flag: sorted(points) for flag, points in chosen.items()}


def sweep(args, root):
    setups = {flag: Setup(args.build, args.image, flag, args.sim_args) for flag in (False, True)}
    if args.no_format:
        del setups[True]
    references = {}
    with concurrent.futures.ThreadPoolExecutor(len(setups)) as pool:
        runs = dict(zip(setups, pool.map(lambda setup: reference(setup, root), setups.values())))
    for flag, (requests, ok, _) in runs.items():
        if not ok:
            raise RuntimeError(f"the uninterrupted update {'with' if flag else 'without'} format failed")
        references[flag] = requests
    chosen = plan(references[False], references.get(True, []), args.sample)
    flags = (False,) if args.no_format else (False, True)
    jobs = [(flag, k) for flag in flags for k in chosen[flag]]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda job: cut_point(setups[job[0]], root, job[1], references[job[0]][job[1] - 1]),
                                jobs))
    return references, results


def sweep_table(references, results):
    rows = ["| update | requests | cut points tried | recovered | bricked | worst recovery s |", "|---|---|---|---|---|---|"]
    for flag in sorted({r["format"] for r in results}):
        mine = [r for r in results if r["format"] == flag]
        worst = max((r["recovery_s"] for r in mine), default=0.0)
        rows.append(f"| {'with format' if flag else 'without format'} | {len(references[flag])} | {len(mine)} | "
                    f"{sum(r['recovered'] for r in mine)} | {sum(r['bricked'] for r in mine)} | {worst:.2f} |")
    return "\n".join(rows)


# ---------------------------------------------------------------- margins

MARGIN_KINDS = [("--erase-ms", 2000), ("--program-ms", 2000), ("--readback-ms", 2000),
                ("--bootloader-entry-ms", 4000), ("--boot-ms", 10000)]


def probe(args, root, option, value):
    """(no retry, update succeeded) for one paced update with option set to value."""
    setup = Setup(args.build, args.image, False, args.sim_args + ["--jitter-ms", "0", option, str(value)], pace=True)
    requests, ok, _ = reference(setup, root)
    return requests == args.clean_requests, ok


def largest(test, high):
    """The largest value in [0, high] for which test holds (it holds at 0, and once it fails
    it fails for every larger value)."""
    low = 0
    while high - low > 1:
        middle = (low + high) // 2
        if test(middle):
            low = middle
        else:
            high = middle
    return low


def margin_kinds(text):
    """The kinds to search: every one, or those named as OPTION[:HIGH], comma-separated."""
    if not text:
        return MARGIN_KINDS
    known = dict(MARGIN_KINDS)
    kinds = []
    for item in text.split(","):
        option, _, high = item.partition(":")
        option = "--" + option.strip().lstrip("-")
        if option not in known:
            raise argparse.ArgumentTypeError(f"{option}: not one of {', '.join(known)}")
        kinds.append((option, int(high) if high else known[option]))
    return kinds


def margins(args, root):
    clean = Setup(args.build, args.image, False, args.sim_args + ["--jitter-ms", "0"], pace=True)
    args.clean_requests, ok, _ = reference(clean, root)
    if not ok:
        raise RuntimeError("the paced update with the default processing times failed")

    def kind(entry):
        option, high = entry
        no_retry = largest(lambda v: probe(args, root, option, v)[0], high)
        no_failure = None if args.retry_only else largest(lambda v: probe(args, root, option, v)[1], high)
        return option, no_retry, "-" if no_failure is None else no_failure

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        found = list(pool.map(kind, args.kinds))
    rows = [f"converter latency timer: {args.converter_latency_ms or 'none'} ms",
            "| processing time | largest without a retry ms | largest without a failed update ms |", "|---|---|---|"]
    rows += [f"| {option} | {no_retry} | {no_failure} |" for option, no_retry, no_failure in found]
    return "\n".join(rows)


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder holding bin/lumbra-sim and bin/lumbra-update-cli")
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--sample", type=int, metavar="N", help="critical points plus spread points, N in all at least")
    what.add_argument("--full", action="store_true", help="every request of both updates")
    what.add_argument("--margins", action="store_true", help="largest processing time per kind of exchange")
    parser.add_argument("--records", type=int, help="a generated image of this many data records")
    parser.add_argument("--no-format", action="store_true", help="only the update without format")
    parser.add_argument("--jobs", type=int, default=4, help="cut points run at once")
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    parser.add_argument("--json", help="write every cut point's result here")
    parser.add_argument("--converter-latency-ms", type=int, default=0, choices=range(256), metavar="N",
                        help="the simulator's USB converter with this latency timer (0: none)")
    parser.add_argument("--kinds", type=margin_kinds, default=MARGIN_KINDS,
                        help="--margins: the processing times to search, OPTION[:HIGH] comma-separated")
    parser.add_argument("--retry-only", action="store_true",
                        help="--margins: only the largest time without a retry")
    parser.add_argument("sim_args", nargs="*", help="more lumbra-sim options (after --)")
    args = parser.parse_args()
    args.sim_args += run_bench.converter_args(args.converter_latency_ms)
    root = Path(tempfile.mkdtemp(prefix="lumbra-sweep-"))
    args.image = None
    if args.records:
        args.image = root / f"image-{args.records}.hex"
        run_bench.write_image(args.image, args.records)
    failed = []
    try:
        if args.margins:
            print(margins(args, root))
            return 0
        references, results = sweep(args, root)
        print(sweep_table(references, results))
        if args.json:
            Path(args.json).write_text(json.dumps(results, indent=1) + "\n")
        failed = [r for r in results if not r["recovered"] or r["bricked"]]
        for r in failed:
            print(f"cut {r['cut']} ({r['command']}, {'with' if r['format'] else 'without'} format): {r['detail']}",
                  file=sys.stderr)
        return 1 if failed else 0
    finally:
        if not args.keep and not failed:  # the work folders of failed points stay for a look
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
