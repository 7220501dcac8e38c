#!/usr/bin/env python3
"""lumbra-update-cli.exe station under wine: two simulated loggers on two COM ports.

Each logger is the Linux build's lumbra-sim on a pseudo-terminal that
$WINEPREFIX/dosdevices/<port> links to (cli_end_to_end.py's Logger). Runs: both loggers
updated by a station started from a folder whose name has a space and letters outside
the ANSI code page, with two results-log lines; one worker ended from outside (taskkill)
failing while the other completes; Ctrl+C (SIGINT, which wine turns into the console's
Ctrl-C event) cancelling both runs; a worker stopped (SIGSTOP on its wine process) mid-run
that the second Ctrl+C ends at once; the station ended abruptly, which ends its workers
through their job object; and --watch starting a worker for a port that appears in the
serial device map. Every worker's end is awaited through its process (a pidfd), so
that "no worker left" is seen, not guessed.

    station_end_to_end.py --wine WINE --sim lumbra-sim --cli lumbra-update-cli.exe --ports com8 com9
"""
import argparse
import csv
import io
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache of the module below in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_end_to_end import FAILURES, Logger, check, wine_prefix  # noqa: E402

# A logger that takes no time (the runs that must complete) and one at a real logger's
# pace (the runs that must still be going on when they are ended). Either ends once it
# has taken a whole image: one still running afterwards was not updated.
INSTANT = ["--instant", "--exit-after-update"]
PACED = ["--exit-after-update"]
DEVICE_MAP = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
WORKER_GONE_SECONDS = 60


class Station:
    """The station with --json; on_event(station, event) sees each of its JSON lines."""

    def __init__(self, args, options, program=None):
        self.process = subprocess.Popen([args.wine, program or args.cli, "station", "--yes", "--json"] + options,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.events = []
        self.workers = {}  # port -> the worker's process on this system (a pidfd)

    def run(self, on_event=None):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                check(False, "every station line is JSON", line.decode("utf-8", "replace"))
                continue
            self.events.append(event)
            port = event.get("port")
            if event.get("type") == "station" and event.get("state") == "updating" and port not in self.workers:
                self.workers[port] = worker_process(port)
            if on_event:
                on_event(self, event)
        self.err = self.process.stderr.read().decode("utf-8", "replace")
        return self.process.wait(timeout=120)

    def final(self, port):
        """The port's last state event."""
        states = [e for e in self.events if e.get("type") == "station" and e.get("port") == port]
        return states[-1] if states else {}

    def workers_seen(self):
        return sum(1 for pidfd in self.workers.values() if pidfd is not None)

    def progressed(self, port, percent):
        return any(e.get("port") == port and e.get("type") == "progress" and e.get("percent", 0) >= percent
                   for e in self.events)


def worker_pids(port):
    """The ids of the wine processes whose command line runs the updater on port."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if (any(w.lower().endswith(b"lumbra-update-cli.exe") for w in words) and b"--port" in words
                and port.encode() in words and b"station" not in words):
            yield int(pid)


def worker_process(port):
    """A pidfd of the wine process whose command line runs the updater on port; None when
    there is none (any more: a worker of an instant logger may be done already)."""
    for pid in worker_pids(port):
        try:
            return os.pidfd_open(pid)
        except OSError:
            continue
    return None


def stopped(pid):
    """Waits until the process is stopped (SIGSTOP taken by all its threads)."""
    for _ in range(3000):
        with open("/proc/%d/status" % pid) as f:
            if any(line.startswith("State:") and "T" in line for line in f):
                return True
        time.sleep(0.01)
    return False


def workers_ended(station):
    """Waits for the end of every worker's process that was seen; then no process in the
    list runs the updater on the station's ports."""
    for port, pidfd in station.workers.items():
        if pidfd is None:
            continue
        ready, _, _ = select.select([pidfd], [], [], WORKER_GONE_SECONDS)
        check(bool(ready), "the worker of %s has ended" % port)
        os.close(pidfd)
    for port in station.workers:
        left = worker_process(port)
        check(left is None, "no worker process on %s is left" % port)
        if left is not None:
            os.close(left)


def start_loggers(args, options_a, options_b):
    return [Logger(args.sim, link, options) for link, options in zip(args.links, (options_a, options_b))]


def port_options(args):
    return [word for port in args.port_names for word in ("--port", port)]


def log_rows(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(io.StringIO(f.read())))


def both_updated(args):
    loggers = start_loggers(args, INSTANT, INSTANT)
    with tempfile.TemporaryDirectory() as folder:
        # The station starts its workers as itself: a path that needs quoting and UTF-16.
        program_folder = os.path.join(folder, "Lumbra Station \u00dc\u03a9")
        os.mkdir(program_folder)
        program = shutil.copy(args.cli, program_folder)
        log = os.path.join(folder, "results.csv")
        station = Station(args, ["--once", "--log", "Z:" + log.replace("/", "\\")] + port_options(args), program)
        status = station.run()
        rows = log_rows(log) if os.path.exists(log) else []
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    check(status == 0, "both loggers updated: exit status 0 (got %d)" % status, station.err)
    for port, logger in zip(args.port_names, loggers):
        final = station.final(port)
        check(final.get("state") == "updated", "%s updated" % port, json.dumps(final))
        check(logger.process.returncode == 0, "the logger on %s took the whole image" % port)
    check(sorted(r["port"] for r in rows) == sorted(args.port_names), "one results-log line per port", str(rows))
    check(all(r["versionAfter"] == "1.16" and r["result"] for r in rows), "the log lines name the new version",
          str(rows))


def killed_worker(args):
    loggers = start_loggers(args, PACED, INSTANT)
    victim, other = args.port_names
    killed = []

    def kill_when_programming(station, event):
        if not killed and station.progressed(victim, 5) and victim in station.workers:
            pid = station.final(victim).get("pid")
            subprocess.run([args.wine, "taskkill", "/F", "/PID", str(pid)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            killed.append(pid)

    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "results.csv")
        station = Station(args, ["--once", "--log", "Z:" + log.replace("/", "\\")] + port_options(args))
        status = station.run(kill_when_programming)
        rows = log_rows(log) if os.path.exists(log) else []
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    check(bool(killed), "the worker of %s was killed while it programmed" % victim)
    check(status == 1, "a failed run: exit status 1 (got %d)" % status, station.err)
    final = station.final(victim)
    check(final.get("state") == "failed" and "worker ended without a result" in final.get("result", ""),
          "the killed worker's run failed", json.dumps(final))
    check(station.final(other).get("state") == "updated", "the other run completed", json.dumps(station.final(other)))
    check(len(rows) == 2, "two results-log lines", str(rows))


def ctrl_c(args):
    loggers = start_loggers(args, PACED, PACED)
    sent = []

    def interrupt_when_both_program(station, event):
        if not sent and all(station.progressed(p, 5) for p in args.port_names):
            station.process.send_signal(signal.SIGINT)  # the console's Ctrl-C in wine
            sent.append(True)

    station = Station(args, ["--once"] + port_options(args))
    status = station.run(interrupt_when_both_program)
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    check(station.workers_seen() == 2, "both workers were seen running")
    check(status == 20, "Ctrl+C: exit status 20 (got %d)" % status, station.err)
    for port in args.port_names:
        final = station.final(port)
        check(final.get("state") == "cancelled" and final.get("result", "").startswith("Process cancelled!"),
              "%s ends with Process cancelled!" % port, json.dumps(final))


def stopped_worker(args):
    """A worker stopped mid-run (SIGSTOP on its wine process) leaves its row cancelling on
    Ctrl+C; a second Ctrl+C ends it at once (TerminateProcess), its run cancelled."""
    loggers = start_loggers(args, PACED, PACED)
    victim = args.port_names[0]
    steps = []

    def stop_then_interrupt_twice(station, event):
        if not steps and station.progressed(victim, 5) and station.workers.get(victim) is not None:
            pid = next(worker_pids(victim))
            os.kill(pid, signal.SIGSTOP)
            check(stopped(pid), "the worker of %s is stopped" % victim)
            station.process.send_signal(signal.SIGINT)
            steps.append(pid)
        elif (len(steps) == 1 and event.get("type") == "station" and event.get("port") == victim
              and event.get("state") == "cancelling"):
            station.process.send_signal(signal.SIGINT)
            steps.append("second")

    station = Station(args, ["--once"] + port_options(args))
    status = station.run(stop_then_interrupt_twice)
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    check(len(steps) == 2, "the stopped worker was interrupted twice", str(steps))
    check(status == 20, "two Ctrl+C: exit status 20 (got %d)" % status, station.err)
    final = station.final(victim)
    ended_at_once = final.get("result", "").startswith("ended at once by a second interrupt")
    check(final.get("state") == "cancelled" and ended_at_once, "the stopped worker was ended at once",
          json.dumps(final))


def station_crash(args):
    loggers = start_loggers(args, PACED, PACED)

    def crash_when_both_program(station, event):
        if all(station.progressed(p, 5) for p in args.port_names) and station.process.poll() is None:
            station.process.kill()  # SIGKILL: no handler, no cleanup of the station's own

    station = Station(args, ["--once"] + port_options(args))
    station.run(crash_when_both_program)
    check(station.workers_seen() == 2, "both workers were seen running")
    workers_ended(station)
    for logger in loggers:
        # A worker that went on would have completed the update and ended its logger.
        check(logger.process.poll() is None, "the worker on %s ended with the station" % os.path.basename(logger.link))
        logger.stop()


def watch_device_map(args):
    present, arriving = args.port_names
    loggers = start_loggers(args, INSTANT, INSTANT)

    def map_entry(action, port):
        command = ["reg", action, DEVICE_MAP, "/v", "\\Device\\VCP_" + port, "/f"]
        command += ["/t", "REG_SZ", "/d", port] if action == "add" else []
        subprocess.run([args.wine] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def add_then_interrupt(station, event):
        if event.get("type") != "station" or event.get("state") != "updated":
            return
        if event["port"] == present:
            map_entry("add", arriving)  # the station watches the map since before its first row
        elif event["port"] == arriving:
            station.process.send_signal(signal.SIGINT)

    map_entry("add", present)
    try:
        station = Station(args, ["--watch"])
        status = station.run(add_then_interrupt)
    finally:
        for port in args.port_names:
            map_entry("delete", port)
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    check(status == 0, "--watch ends on Ctrl+C with 0 (got %d)" % status, station.err)
    check(station.final(arriving).get("state") == "updated", "the port that appeared in the map was updated",
          json.dumps(station.events[-3:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--ports", nargs=2, default=["com8", "com9"])
    args = parser.parse_args()
    prefix = wine_prefix(args.sim, "station_end_to_end.py")
    args.links = [os.path.join(prefix, "dosdevices", port.lower()) for port in args.ports]
    args.port_names = [port.upper() for port in args.ports]
    for run in (both_updated, killed_worker, ctrl_c, stopped_worker, station_crash, watch_device_map):
        print("--", run.__name__, flush=True)
        run(args)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
