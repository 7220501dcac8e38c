#!/usr/bin/env python3
"""The station window used as a person uses it: typed keys and mouse clicks through the X server
at the places the window shows its controls and tiles, against lumbra-sim loggers on real
pseudo-terminals. The paths are a table of steps over a front (station_front_win32.py) that
starts the program, reads back what its windows show and names its ports. A screenshot of each
path's end lands in --shots. Needs an X display with a window manager.

    station_paths_win32.py --front win32 --wine WINE --probe window_probe.exe --app lumbra-station.exe
                           --sim lumbra-sim --cli lumbra-update-cli --shots DIR --ports com13 com14 com15
"""
import argparse
import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback

import screen
from fronts import Simulator
from station_front_win32 import TITLE, StationWin32Front, tile_fields

# A logger that answers at once, and one that takes 100 ms a record (an update of the built-in
# image lasts about a minute, time for Stop). Both end once updated: one still running at the
# end of a path was not.
FAST = ["--instant", "--exit-after-update"]
SLOW = ["--program-ms", "100", "--exit-after-update"]
# A logger that holds the built-in image with one block changed (its memory prepared by the
# build machine's updater): a verify finds it differs.
CHANGED = "changed"
CHANGED_BLOCK = ["--instant", "--alter-block", "0x0150"]

CANCELLED_AGAIN = "(the logger can be updated again)"
DIFFERS_LINE = "Block 0x0150 at 0x05400 differs from the image"

# (name, command-line options, loggers, steps, whether each logger ends updated, results-log
# lines). Loggers: the simulator options of each port in --ports order, plugged in (linked and
# announced as the front does it) before the program starts; ("later", options) is plugged in
# by the step ("link", index) while the station watches. Options name the ports as {port0} ...
# and the results log as {log}.
# Steps: ("click", control), ("key", keys...), ("answer", title, yes | no | ok | close)
# once the message box is up, ("question", title, text) the message box's text contains text,
# ("no_window", title), ("tiles", {index: state}) every listed port's tile shows the state (and
# no other tile is shown), ("tile_says", index, text), ("double_click_tile", index),
# ("tab_to_tile", index) Tab until the tile has the focus, ("running", index)
# the tile's run is under way (the Stop button enabled), ("idle",) Start enabled, Stop not,
# ("counters", {name: value}), ("report", title part, text) a report window whose title has
# the part shows text, ("checked", control) a radio button chosen, ("link", index), ("close",)
# Alt+F4 and the program ends with 0, ("exits", status) the program ends by itself with status.
PATHS = [
    ("update-two-then-a-third", ["--log", "{log}"],
     [FAST, FAST, ("later", FAST)], [
         ("click", "update"), ("click", "start"), ("question", "Confirm", "Do you save your measurements ?"), ("answer", "Confirm", "yes"),
         ("tiles", {0: "updated", 1: "updated"}), ("counters", {"Updated": "2", "Failed": "0", "Yield": "100 %"}),
         ("link", 2), ("tiles", {0: "updated", 1: "updated", 2: "updated"}),
         ("counters", {"Updated": "3", "Failed": "0"}),
         ("double_click_tile", 1), ("report", "{port1}", "Update Lumbra V1.16 succesfully completed."),
         ("answer", "{port1} \u2014 report", "close"), ("no_window", "{port1} \u2014 report"),
         ("click", "stop"), ("idle",), ("close",),
     ], [True, True, True], 3),
    ("stop-during-a-slow-run-then-start-again", ["--log", "{log}"], [SLOW], [
        ("click", "start"), ("answer", "Confirm", "yes"), ("running", 0),
        ("click", "stop"), ("tiles", {0: "cancelled"}), ("tile_says", 0, CANCELLED_AGAIN), ("idle",),
        ("counters", {"Updated": "0", "Failed": "0"}),
        ("click", "start"), ("answer", "Confirm", "yes"), ("running", 0), ("tiles", {0: "updated"}),
        ("counters", {"Updated": "1", "Failed": "0"}),
        ("click", "stop"), ("idle",), ("close",),
    ], [True], None),
    # Keys only: Alt+V chooses Verify, Alt+S starts (a verify asks nothing), Tab reaches the
    # tile, Enter on it shows its report, Escape closes it, Alt+T stops.
    ("verify-a-changed-logger-by-keys", ["--log", "{log}"], [CHANGED], [
        ("click", "status"), ("key", "alt+v"), ("checked", "verify"), ("key", "alt+s"), ("tiles", {0: "differs"}),
        ("no_window", "Confirm"), ("counters", {"Differs": "1", "Verified": "0", "Updated": "0"}),
        ("tab_to_tile", 0), ("key", "Return"), ("report", "{port0}", DIFFERS_LINE), ("key", "Escape"),
        ("no_window", "{port0} \u2014 report"),
        ("key", "alt+t"), ("idle",), ("close",),
    ], [False], 1),
    ("usage-error", ["--no-such-option"], [], [
        ("question", TITLE, "Usage: lumbra-station"), ("answer", TITLE, "ok"), ("exits", 2),
    ], [], None),
]

WAIT = 60  # seconds for a window to react
RUN = 300  # seconds for a run to end


class Failure(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def prepare_changed_logger(args, work):
    """A logger's memory after a whole update, saved by the simulator; the path's logger starts
    from it with one block changed."""
    state = os.path.join(work, "changed.state")
    sim = subprocess.Popen([args.sim, "--instant", "--exit-after-update", "--state", state], stdout=subprocess.PIPE,
                           text=True)
    pty = sim.stdout.readline().strip()
    update = subprocess.run([args.cli, "--port", pty, "--yes"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, timeout=RUN)
    sim.wait(timeout=WAIT)
    check(update.returncode == 0 and sim.returncode == 0, "the changed logger's memory: " + update.stderr[-300:])
    return ["--state", state] + CHANGED_BLOCK


class PathRun:
    def __init__(self, front, args, work, name):
        self.front = front
        self.args = args
        self.work = work
        self.name = name
        self.windows = []
        self.sims = []
        self.plugged = []
        self.ended = False

    def read(self):
        self.windows = self.front.read()
        return self.windows

    def port(self, index):
        return self.front.port_name(self.args.ports[index])

    def expand(self, text):
        return text.format(**{"port%d" % k: self.port(k) for k in range(len(self.args.ports))},
                           log=self.front.file_name(self.log_path()))

    def log_path(self):
        return os.path.join(self.work, self.name + ".csv")

    def link(self, index, options):
        if options == CHANGED:
            options = prepare_changed_logger(self.args, self.work)
        trace = os.path.join(self.work, "%s-%d.trace" % (self.name, index))
        self.sims.append(Simulator(self.args.sim, options, trace, self.front.link_path(self.args.ports[index])))
        self.plugged.append(self.args.ports[index])
        self.front.plug(self.args.ports[index])

    def click_control(self, control, twice=False):
        left, top, right, bottom = control["rect"]
        (screen.double_click_at if twice else screen.click_at)((left + right) // 2, (top + bottom) // 2)

    def wait_for(self, find, what, timeout=WAIT):
        return screen.wait_until(lambda: find(self.read()), timeout, what)

    def click(self, name):
        control = self.wait_for(lambda w: self.front.control(w, name), "the control " + name)
        check(control["enabled"], name + " cannot be clicked")
        self.click_control(control)

    def tile_states(self):
        return {tile_fields(t["text"])[0]: tile_fields(t["text"])[1] for t in self.front.tiles(self.windows)}

    def wanted_tiles(self, wanted):
        want = {self.port(k): state for k, state in wanted.items()}
        try:
            self.wait_for(lambda w: self.tile_states() == want, "the tiles %s" % want, RUN)
        except AssertionError:
            raise Failure("the tiles show %s, not %s" % (self.tile_states(), want))

    def counters(self, wanted):
        try:
            self.wait_for(lambda w: all(self.front.counters(w).get(k) == v for k, v in wanted.items()),
                          "the counters %s" % wanted)
        except AssertionError:
            raise Failure("the counters show %s, not %s" % (self.front.counters(self.windows), wanted))

    def tab_to_tile(self, port):
        """Tab from control to control, as a person would, until the tile has the focus."""
        def focused(windows):
            return (self.front.tile(windows, port) or {}).get("focused")

        for _ in range(10):
            if focused(self.read()):
                return
            before = [c["id"] for w in self.windows for c in w["controls"] if c["focused"]]
            screen.key("Tab")
            self.wait_for(lambda w: [c["id"] for x in w for c in x["controls"] if c["focused"]] != before,
                          "the focus to move on Tab")
        check(focused(self.read()), "Tab never reaches the tile of " + port)

    def running(self, index):
        def under_way(windows):
            tile, stop = self.front.tile(windows, self.port(index)), self.front.control(windows, "stop")
            return tile and " %" in tile["text"] and int(tile["text"].rsplit(" %", 1)[0].rsplit(" ", 1)[-1]) > 0 \
                and stop and stop["enabled"]

        self.wait_for(under_way, "a run on " + self.port(index))

    def idle(self, windows):
        start, stop = self.front.control(windows, "start"), self.front.control(windows, "stop")
        return start and start["enabled"] and stop and not stop["enabled"]

    def step(self, step):
        verb, rest = step[0], step[1:]
        if verb == "click":
            self.click(rest[0])
        elif verb == "key":
            screen.key(*rest)
        elif verb == "question":
            title = self.expand(rest[0])
            self.wait_for(lambda w: self.front.answer(w, title, "ok" if title != "Confirm" else "yes"),
                          "the message box " + title)
            text = self.front.message_text(self.windows, title)
            check(text and rest[1] in text, "%s says %r, not %r" % (title, text, rest[1]))
        elif verb == "answer":
            title = self.expand(rest[0])
            button = self.wait_for(lambda w: self.front.answer(w, title, rest[1]), "%s in %s" % (rest[1], title))
            self.click_control(button)
        elif verb == "no_window":
            title = self.expand(rest[0])
            self.wait_for(lambda w: not self.front.window(w, title), "the window %s to go" % title)
        elif verb == "tiles":
            self.wanted_tiles(rest[0])
        elif verb == "tile_says":
            tile = self.front.tile(self.read(), self.port(rest[0]))
            check(tile and rest[1] in tile["text"], "the tile says %r, not %r" % (tile and tile["text"], rest[1]))
        elif verb == "double_click_tile":
            tile = self.wait_for(lambda w: self.front.tile(w, self.port(rest[0])), "the tile of " + self.port(rest[0]))
            self.click_control(tile, twice=True)
        elif verb == "tab_to_tile":
            self.tab_to_tile(self.port(rest[0]))
        elif verb == "running":
            self.running(rest[0])
        elif verb == "idle":
            self.wait_for(self.idle, "Start enabled and Stop not")
        elif verb == "checked":
            self.wait_for(lambda w: self.front.checked(w, rest[0]), rest[0] + " chosen")
        elif verb == "counters":
            self.counters(rest[0])
        elif verb == "report":
            part = self.expand(rest[0])
            window = self.wait_for(lambda w: next((x for x in w if part in x["title"] and "report" in x["title"]
                                                   and x["active"]), None), "the report of " + part)
            text = self.front.report_text(self.windows, window["title"]) or ""
            check(rest[1] in text, "the report says %r, not %r" % (text[-400:], rest[1]))
        elif verb == "link":
            self.link(rest[0], self.later[rest[0]])
        elif verb == "close":
            self.shot()
            main = self.front.window(self.read(), TITLE)
            check(main and main["active"], "the station window has the focus before Alt+F4")
            screen.key("alt+F4")
            status = self.front.wait_exit(WAIT)
            check(status == 0, "the program ended with %s after Alt+F4, not 0" % status)
            self.ended = True
        elif verb == "exits":
            self.shot()
            status = self.front.wait_exit(WAIT)
            check(status == rest[0], "the program ended with %s, not %d" % (status, rest[0]))
            self.ended = True
        else:
            raise ValueError("unknown step " + verb)

    def shot(self, suffix=""):
        windows = self.read()
        if not windows:
            return
        area = [min(w["rect"][0] for w in windows), min(w["rect"][1] for w in windows),
                max(w["rect"][2] for w in windows), max(w["rect"][3] for w in windows)]
        path = os.path.join(self.args.shots, "station-%s-%s%s.png" % (self.front.name, self.name, suffix))
        check(screen.screenshot(path, area) > 8, "the screenshot %s shows nothing" % path)


def log_rows(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def run_path(front, args, work, path):
    name, options, loggers, steps, updated, log_lines = path
    run = PathRun(front, args, work, name)
    run.later = {}
    try:
        for index, options_of in enumerate(loggers):
            if isinstance(options_of, tuple):
                run.later[index] = options_of[1]
            else:
                run.link(index, options_of)
        front.start([run.expand(o) for o in options])
        for step in steps:
            run.step(step)
        check(run.ended, "the path ends with the program's end")
    except Exception:
        try:
            run.shot("-FAILED")
        except Exception:
            pass
        raise
    finally:
        front.finish()
        for port in run.plugged:
            front.plug(port, present=False)
        for sim in run.sims:
            sim.stop()
    check([sim.completed for sim in run.sims] == updated,
          "loggers updated: %s, not %s" % ([sim.completed for sim in run.sims], updated))
    if log_lines is not None:
        rows = log_rows(run.log_path())
        check(len(rows) == log_lines, "%d results-log lines, not %d: %s" % (len(rows), log_lines, rows))


def make_front(args):
    return StationWin32Front(args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--front", choices=("win32",), required=True)
    for option in ("--app", "--sim", "--cli", "--shots"):
        parser.add_argument(option, required=True)
    parser.add_argument("--wine")
    parser.add_argument("--probe", help="win32: window_probe.exe")
    parser.add_argument("--ports", nargs=3, default=["com13", "com14", "com15"],
                        help="the ports the loggers are linked as")
    parser.add_argument("--only", nargs="*", help="run only these paths")
    args = parser.parse_args()
    if not shutil.which("xdotool"):
        print("station_paths_win32.py: xdotool is not installed: skipped")
        sys.exit(77)
    if not os.environ.get("DISPLAY"):
        sys.exit("station_paths_win32.py: needs an X display (DISPLAY)")
    os.makedirs(args.shots, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    front = make_front(args)
    work = tempfile.mkdtemp(prefix="lumbra-station-person.")
    failures = []
    try:
        for path in PATHS:
            if args.only and path[0] not in args.only:
                continue
            print("--", args.front, path[0], flush=True)
            try:
                run_path(front, args, work, path)
            except Exception as error:
                detail = str(error) if isinstance(error, AssertionError) else traceback.format_exc()
                failures.append("%s: %s" % (path[0], detail))
                print("FAILED: %s: %s" % (path[0], detail), file=sys.stderr, flush=True)
    finally:
        front.close()
        shutil.rmtree(work, ignore_errors=True)
    print("screenshots in", args.shots)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
