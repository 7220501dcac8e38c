#!/usr/bin/env python3
"""The end of the user's session during a run, under wine, against the Linux build's lumbra-sim:
the command-line updater, and the window driven by win32_window_tests.exe (needs DISPLAY).

wine's own end of the session (wineboot --end-session) asks every top-level window of every
program in the prefix, and ends each program that lets it: the run's hidden window refuses,
so the session stays and the slow update goes on to its end with one completion. The end
that comes anyway ("Shut down anyway", which wineboot never does) is played by
win32_end_session.exe: the run ends cancelled, says so in its JSON summary, leaves the logger
in its bootloader, and the next update completes it. The same for the station's two runs
(its results log says cancelled), for the window (its report saved says so) and for the station
window (it refuses while its run goes on; ended anyway, its results log says cancelled). The
windows are also ended the moment their WM_ENDSESSION returns, as the system may end them: the
report or the results-log line must be written by then, the station's worker ended.

Every program of the prefix is asked, so no other test may run meanwhile (RUN_SERIAL).

    session_end_to_end.py --wine WINE --sim lumbra-sim --cli lumbra-update-cli.exe \
                          --end-session win32_end_session.exe --driver win32_window_tests.exe \
                          --app lumbra-update.exe --station-app lumbra-station.exe --shots DIR
                          --image FILE.hex --ports com4 com10
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no cache of the modules below in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_end_to_end import FAILURES, Logger, check, run_updater, wine_prefix  # noqa: E402
from station_end_to_end import PACED, Station, log_rows, workers_ended  # noqa: E402

# A logger that takes 100 ms to program a record: a run of the built-in image lasts about a
# minute, long enough for the end of the session to come during it on a loaded machine, a
# third of what the line's own pace would take.
SLOW = ["--program-ms", "100"]
from window_end_to_end import run_scenario, windows_path  # noqa: E402

COMPLETED = "Update Lumbra V1.16 succesfully completed."


class Once:
    """Runs command once, in a thread of its own (the runs' output is read meanwhile)."""

    def __init__(self, command):
        self.command = command
        self.thread = None
        self.result = None

    def start(self):
        if self.thread is None:
            self.thread = threading.Thread(target=self.run)
            self.thread.start()

    def on_line(self, _process, line):
        """As the updater's output shows the programming."""
        if b"Update Lumbra" in line:
            self.start()

    def on_station_event(self, station, _event):
        """As both of the station's runs program."""
        if all(station.progressed(port, 5) for port in station_ports(station.args)):
            self.start()

    def run(self):
        self.result = subprocess.run(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True, timeout=120)

    def finished(self):
        if self.thread:
            self.thread.join()
        return self.result


def json_records(out):
    records = []
    for line in out.split("\n"):
        if line:
            try:
                records.append(json.loads(line))
            except ValueError:
                check(False, "every output line is JSON", line)
    return records


def reports(records):
    return [r["text"] for r in records if r.get("type") == "report"]


def refused_during_an_update(args, link, port):
    logger = Logger(args.sim, link, SLOW + ["--exit-after-update"])
    wineboot = Once([args.wine, "wineboot", "--end-session", "--shutdown"])
    status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes", "--json"], wineboot.on_line)
    logger.stop()
    ended = wineboot.finished()
    check(ended is not None and ended.returncode == 1,
          "wineboot --end-session is refused (status 1, got %s)" % (ended and ended.returncode))
    records = json_records(out)
    check(status == 0, "the update goes on to its end and exits with 0 (got %d)" % status, err[-500:])
    check(reports(records).count(COMPLETED) == 1, "one completion", out[-500:])
    check(bool(records) and records[-1].get("outcome") == "completed", "the summary says completed", out[-300:])
    check(logger.process.returncode == 0, "the simulated logger took the whole image")


def ended_anyway_during_an_update(args, link, port):
    logger = Logger(args.sim, link, SLOW)
    end = Once([args.wine, args.end_session, os.path.basename(args.cli)])
    _, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes", "--json"], end.on_line)
    ended = end.finished()
    check(ended is not None and ended.returncode == 0, "the updater handled the end in time",
          ended and ended.stdout + ended.stderr)
    check(ended is not None and "refuses the end of the session" in ended.stdout, "it refused the end first",
          ended and ended.stdout)
    records = json_records(out)
    check(bool(reports(records)) and reports(records)[-1] == "Process cancelled!", "the run is cancelled",
          out[-500:] + err[-500:])
    summary = records[-1] if records else {}
    check(summary.get("type") == "summary" and summary.get("outcome") == "cancelled" and
          summary.get("exitStatus") == 20, "the summary says cancelled", json.dumps(summary))

    status, out, err = run_updater(args.wine, args.cli, ["info", "--port", port.upper(), "--json"])
    info = json_records(out)
    check(bool(info) and (info[-1].get("logger") or {}).get("running") == "bootloader",
          "the logger is left in its bootloader", "info exited with %d:\n%s%s" % (status, out, err))
    status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes"])
    logger.stop()
    check(status == 0, "the next update completes it (got %d)" % status, err[-500:])
    check(out.rstrip().endswith(COMPLETED), "the next update's last line", out[-300:])


def station_ports(args):
    return [port.upper() for port in args.ports]


def run_station(args, end):
    """Both loggers paced, the station with a results log; end runs as both program."""
    loggers = [Logger(args.sim, link, PACED) for link in args.links]
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "results.csv")
        ports = [word for port in station_ports(args) for word in ("--port", port)]
        station = Station(args, ["--once", "--log", "Z:" + log.replace("/", "\\")] + ports)
        station.args = args
        status = station.run(end.on_station_event)
        rows = log_rows(log) if os.path.exists(log) else []
    workers_ended(station)
    for logger in loggers:
        logger.stop()
    return station, status, rows, loggers


def station_refused(args, _link, _port):
    wineboot = Once([args.wine, "wineboot", "--end-session", "--shutdown"])
    station, status, rows, loggers = run_station(args, wineboot)
    ended = wineboot.finished()
    check(ended is not None and ended.returncode == 1,
          "wineboot --end-session is refused (status 1, got %s)" % (ended and ended.returncode))
    check(status == 0, "the station's runs go on to their end: exit status 0 (got %d)" % status, station.err)
    for port, logger in zip(station_ports(args), loggers):
        check(station.final(port).get("state") == "updated", "%s updated" % port, json.dumps(station.final(port)))
        check(logger.process.returncode == 0, "the logger on %s took the whole image" % port)
    check(len(rows) == 2, "two results-log lines", str(rows))


def station_ended_anyway(args, _link, _port):
    end = Once([args.wine, args.end_session, os.path.basename(args.cli)])
    station, _, rows, _ = run_station(args, end)
    ended = end.finished()
    check(ended is not None and ended.returncode == 0, "the station and its workers handled the end in time",
          ended and ended.stdout + ended.stderr)
    for port in station_ports(args):
        final = station.final(port)
        check(final.get("state") == "cancelled" and final.get("result", "").startswith("Process cancelled!"),
              "%s ends with Process cancelled!" % port, json.dumps(final))
    check(sorted(r["port"] for r in rows) == sorted(station_ports(args)) and
          all(r["result"].startswith("Process cancelled!") for r in rows),
          "the results log has both cancelled runs", str(rows))


def in_the_windows(args, link, _port):
    os.environ["LUMBRA_END_SESSION"] = windows_path(args.end_session)
    os.environ["LUMBRA_STATION_APP"] = windows_path(args.station_app)
    for test, sim_options in (("SessionEnd.IsRefusedDuringARunThatGoesOnToItsEnd", SLOW + ["--exit-after-update"]),
                              ("SessionEnd.EndingAnywayCancelsTheRunAndSavesTheReport", SLOW),
                              ("SessionEnd.HasTheReportSavedWithTheRunsOutcomeWhenTheEndIsHandled", SLOW),
                              ("StationSessionEnd.IsRefusedDuringARunAndEndingAnywayCancelsAndLogsIt", SLOW),
                              ("StationSessionEnd.HasTheRunLoggedAndItsWorkerEndedWhenTheEndIsHandled", SLOW)):
        for failure in run_scenario(args, link, test, sim_options):
            check(False, failure)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--sim", "--cli", "--end-session", "--driver", "--app", "--station-app", "--shots",
                   "--image"):
        parser.add_argument(option, required=True)
    parser.add_argument("--ports", nargs=2, default=["com4", "com10"])
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    prefix = wine_prefix(args.sim, "session_end_to_end.py")
    args.links = [os.path.join(prefix, "dosdevices", port.lower()) for port in args.ports]
    args.port = args.ports[0]
    for run in (refused_during_an_update, ended_anyway_during_an_update, station_refused, station_ended_anyway,
                in_the_windows):
        print("--", run.__name__, flush=True)
        run(args, args.links[0], args.port)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
