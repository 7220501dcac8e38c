#!/usr/bin/env python3
"""The station window used as a person uses it: keys and clicks through the X server at the
places the window shows its controls, against simulated loggers (lumbra-sim) on real
pseudo-terminals, each given with --port. One table of user paths for every station window;
a front maps the paths' names to one window. A screenshot of each path's end lands in --shots.

    station_paths.py --front qt --app lumbra-station --plugins DIR --sim lumbra-sim
                     --cli lumbra-update-cli --shots DIR

A front is a module station_front_<name>.py with make_front(args, work) returning an object
with:
    start(options)             starts the window program with these command-line options
    read()                     one reading of its windows (fronts.State)
    wait_exit(timeout)         its exit status once it ended, None while it runs
    finish()                   ends it if it still runs (after every path); close(): once at the end
    link(logger, link)         where a logger's simulator is linked (link: the runner's choice, None
                               for its own pseudo-terminal)
    port_of_link(link)         the port's name, as its tile shows it, of a simulator linked there
    port_name(sim)             the same for a fronts.Simulator
    announce(sim, present)     tells the system that the simulator's port came (or went)
    port_options(ports)        the command-line options that name the window's ports
    file_name(path)            a file's name as the program takes it
    window(state, name)        "main", "confirm" or "report": the window's entry (with "active",
                               "exposed" and "rect") or None
    control(state, name)       a control of CONTROL_NAMES: a dict with "rect" (left, top, right,
                               bottom on the screen), "enabled", "focused", "exposed", "text" and,
                               for the mode's buttons, "checked"; None when not shown
    tiles(state)               the tiles in reading order, each a dict with "port", "state",
                               "result", "progress", "rect", "focused" and "accessible" (its name
                               for a screen reader, None where the front cannot read it)
    counters(state)            the counters' texts: "updated", "failed", "verified", "differs",
                               "yield", "average"
    question_text(state)       the text of the "Confirm" question, None when none is shown
    report_lines(state)        the lines of the report window, None when none is shown
"""
import argparse
import colorsys
import csv
import importlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import person_paths
import screen
from fronts import Simulator
from person_paths import WAIT, Failure, check

CONTROL_NAMES = ("update", "verify", "start", "stop", "open_log", "status", "warning", "yes", "no", "report_close")

DONE = "Update Lumbra V1.16 succesfully completed."
CANCELLED = "Process cancelled!"
AGAIN = "(the logger can be updated again)"
SAVE_QUESTION = "Do you save your measurements ?\nDo you really continue without saving ?"
CLOSE_QUESTION = "The update is not finished!\nDo you really close the program ?"
DIFFERS = "differs - The logger's memory differs from the image: an update will mend it."

# Simulated loggers: one that answers at once; one that takes 100 ms a record, so that an
# update of the built-in image lasts about a minute while it is stopped or the window closed;
# one holding the built-in image with one block changed (UPDATED: its memory is left by an
# update first).
FAST = ["--instant"]
SLOW = ["--program-ms", "100"]
UPDATED = "updated first"
CHANGED = ["--instant", "--alter-block", "0x0150", UPDATED]

# The colour families a person tells the tiles' states apart by: hues from, to in degrees.
HUES = {"red": (-20, 20), "amber": (30, 60), "green": (90, 150), "blue": (190, 250)}


def colour_family(rgb):
    """The family of HUES the colour belongs to; "grey" when it has hardly any colour."""
    hue, saturation, _ = colorsys.rgb_to_hsv(*(part / 255 for part in rgb))
    degrees = hue * 360 if hue * 360 <= 270 else hue * 360 - 360
    if saturation < 0.08:  # the tones are pale: the palest has about 0.15
        return "grey"
    return next((name for name, (start, end) in HUES.items() if start <= degrees <= end), "#%02x%02x%02x" % rgb)


# (name, loggers at the start, loggers plugged in later, steps, results in the log)
# Loggers are named by letters; the window is told every one's port as its front does it (Qt:
# --port, a later one's a link that appears when it is plugged in). Steps: ("click", control),
# ("key", keys...), ("question", text) the "Confirm" question, ("no_window", name), ("tiles",
# {logger: state}) every tile shown and its state, ("busy", logger) its run under way,
# ("result", logger, text) the end of its tile's result, ("colour", logger, family) the colour
# its tile is drawn in on the screen (a family of HUES), ("counters", {name: text}), ("plug",
# logger), ("untouched", logger) never talked to, ("enabled", control, bool) once the window
# shows it, ("tab_to_tile", logger) Tab until its tile has the focus, ("double_click_tile",
# logger), ("report_ends", line) the report window's last line, ("ends",) the program ends with
# status 0, ("log_made_a_folder",) the results log replaced by a folder, ("warning", text) the
# warning shown with text in it. Every other path ends with a screenshot and Alt+F4 (no
# question then; the program ends with 0). The results log then holds the station's header and
# one line of the station's format per run with these results (None: the log is a folder).
PATHS = [
    ("two-loggers-updated", {"a": FAST, "b": FAST}, {}, [
        ("click", "update"), ("click", "start"), ("question", SAVE_QUESTION), ("click", "yes"),
        ("tiles", {"a": "updated", "b": "updated"}), ("result", "a", DONE), ("result", "b", DONE),
        ("colour", "a", "green"),
        ("counters", {"updated": "2", "failed": "0", "yield": "100 %"}), ("enabled", "start", False),
    ], [DONE, DONE]),
    ("a-logger-plugged-in-while-watching", {"a": FAST, "b": FAST}, {"c": FAST}, [
        ("click", "start"), ("click", "yes"), ("tiles", {"a": "updated", "b": "updated"}),
        ("plug", "c"), ("tiles", {"a": "updated", "b": "updated", "c": "updated"}),
        ("counters", {"updated": "3", "failed": "0"}),
    ], [DONE, DONE, DONE]),
    ("stop-then-start-again", {"a": SLOW}, {}, [
        ("click", "start"), ("click", "yes"), ("busy", "a"), ("click", "stop"),
        ("tiles", {"a": "cancelled"}), ("result", "a", AGAIN), ("counters", {"updated": "0", "failed": "0"}),
        ("enabled", "start", True), ("click", "start"), ("click", "yes"), ("tiles", {"a": "updated"}),
        ("counters", {"updated": "1", "yield": "100 %"}),
    ], [CANCELLED, DONE]),
    ("verify-finds-a-changed-block", {"a": CHANGED}, {}, [
        ("click", "verify"), ("click", "start"), ("no_window", "confirm"), ("tiles", {"a": "differs"}),
        ("colour", "a", "red"),
        ("counters", {"differs": "1", "verified": "0", "updated": "0", "yield": "0.0 %"}),
    ], [DIFFERS]),
    ("start-answered-no", {"a": FAST}, {}, [
        ("click", "start"), ("question", SAVE_QUESTION), ("click", "no"), ("no_window", "confirm"),
        ("enabled", "start", True), ("enabled", "stop", False), ("tiles", {}), ("untouched", "a"),
    ], []),
    ("close-during-a-run", {"a": SLOW}, {}, [
        ("click", "start"), ("click", "yes"), ("busy", "a"), ("key", "alt+F4"), ("question", CLOSE_QUESTION),
        ("click", "yes"), ("ends",),
    ], [CANCELLED]),
    ("keyboard-only", {"a": FAST}, {}, [
        ("key", "alt+s"), ("question", SAVE_QUESTION), ("key", "Return"), ("tiles", {"a": "updated"}),
        ("tab_to_tile", "a"), ("key", "Return"), ("report_ends", DONE), ("key", "Return"), ("no_window", "report"),
    ], [DONE]),
    ("verify-and-stop-by-mnemonics", {"a": CHANGED}, {}, [
        ("key", "alt+v"), ("key", "alt+s"), ("tiles", {"a": "differs"}), ("no_window", "confirm"),
        ("key", "alt+t"), ("enabled", "start", True), ("enabled", "stop", False),
    ], [DIFFERS]),
    ("double-click-shows-the-report", {"a": FAST}, {}, [
        ("click", "start"), ("click", "yes"), ("tiles", {"a": "updated"}), ("double_click_tile", "a"),
        ("report_ends", DONE), ("click", "report_close"), ("no_window", "report"),
    ], [DONE]),
    ("a-record-the-log-cannot-take-is-a-warning", {"a": SLOW}, {}, [
        ("click", "start"), ("click", "yes"), ("busy", "a"), ("log_made_a_folder",), ("click", "stop"),
        ("tiles", {"a": "cancelled"}), ("enabled", "start", True),
        ("warning", "1 run's record is not in the results log: cannot open the results log"),
    ], None),
]

RUN = 240  # seconds for a run to end


class StationRun(person_paths.PathRun):
    """One path: its program, its loggers and what the steps need; reading, clicking and the
    screenshot as on the main window's paths."""

    def __init__(self, front, args, work, name, later):
        super().__init__(front, args, name)
        self.work = work
        self.sims = {}
        self.ports = {}
        # A logger plugged in later is given as a link that appears when it is plugged in.
        self.later = later
        self.links = {logger: os.path.join(work, "%s-%s.port" % (name, logger)) for logger in later}

    def plug(self, logger, options, link=None):
        trace = os.path.join(self.work, "%s-%s.trace" % (self.name, logger))
        if UPDATED in options:
            options = [o for o in options if o != UPDATED] + ["--state", self.updated_memory(logger)]
        self.sims[logger] = Simulator(self.args.sim, options, trace, self.front.link(logger, link))
        self.ports[logger] = self.front.port_name(self.sims[logger])
        self.front.announce(self.sims[logger], True)

    def updated_memory(self, logger):
        """A memory file holding what an update of the built-in image leaves."""
        memory = os.path.join(self.work, "%s-%s.memory" % (self.name, logger))
        sim = Simulator(self.args.sim, ["--instant", "--exit-after-update", "--state", memory],
                        os.path.join(self.work, "prepare.trace"))
        try:
            update = subprocess.run([self.args.cli, "--port", sim.pty, "--yes"], capture_output=True, text=True,
                                    timeout=RUN)
            check(update.returncode == 0, "the update before the path failed: " + update.stderr[-300:])
        finally:
            sim.stop()
        return memory

    def window(self, name, timeout=WAIT):
        """The window once it is on the screen and has the focus."""
        def shown():
            window = self.front.window(self.read(), name)
            return window if window and window["active"] and window["exposed"] else None

        return screen.wait_until(shown, timeout, "the %s window with the focus" % name)

    def tile(self, logger):
        return next((t for t in self.front.tiles(self.state) if t["port"] == self.ports[logger]), None)

    def tiles_are(self, wanted):
        """Exactly the wanted loggers have tiles, each in its state."""
        tiles = self.front.tiles(self.read())
        shown = {tile["port"]: tile["state"] for tile in tiles}
        return shown == {self.ports[logger]: state for logger, state in wanted.items()}

    def check_tile_names(self):
        for tile in self.front.tiles(self.state):
            if tile["accessible"] is not None:
                check(tile["accessible"].startswith("%s: %s" % (tile["port"], tile["state"])),
                      "the tile of %s is named %r for the screen reader" % (tile["port"], tile["accessible"]))

    def tab_to_tile(self, logger):
        """Tab from control to control until the logger's tile has the focus, as a person would."""
        for _ in range(12):
            if (self.tile(logger) or {}).get("focused"):
                return
            screen.key("Tab")
            screen.wait_until(self.read, WAIT, "the window after Tab")
        check((self.tile(logger) or {}).get("focused"), "Tab never reaches the tile of " + self.ports[logger])

    def step(self, step):
        verb, rest = step[0], step[1:]
        if verb == "click":
            self.click(rest[0])
        elif verb == "key":
            screen.key(*rest)
        elif verb == "question":
            self.window("confirm")
            text = self.front.question_text(self.state)
            check(text == rest[0], "question %r, not %r" % (text, rest[0]))
        elif verb == "no_window":
            screen.wait_until(lambda: not self.front.window(self.read(), rest[0]), WAIT, "the %s window to go" % rest[0])
        elif verb == "tiles":
            try:
                screen.wait_until(lambda: self.tiles_are(rest[0]), RUN, "the tiles %s" % rest[0])
            except AssertionError:
                raise Failure("the tiles show %s, not %s" % (
                    [(t["port"], t["state"], t["result"]) for t in self.front.tiles(self.state)], rest[0]))
            self.check_tile_names()
        elif verb == "busy":
            screen.wait_until(lambda: (lambda t: t and t["state"] == "updating" and t["progress"] > 0)(
                self.tile(rest[0]) if self.read() else None), WAIT, "a run on " + rest[0])
            check(self.tile(rest[0])["progress"] < 50, "the run went too far before it was stopped")
        elif verb == "result":
            result = self.tile(rest[0])["result"]
            check(result.endswith(rest[1]), "the tile of %s says %r, not ...%r" % (rest[0], result, rest[1]))
        elif verb == "colour":  # waited for: the screen shows a state once the window has drawn it
            drawn = lambda: colour_family(screen.main_colour(self.tile(rest[0])["rect"]))  # noqa: E731
            try:
                screen.wait_until(lambda: self.read() and drawn() == rest[1], WAIT, "the colour " + rest[1])
            except AssertionError:
                raise Failure("the tile of %s is drawn %s, not %s" % (rest[0], drawn(), rest[1]))
        elif verb == "counters":
            counters = self.front.counters(self.read())
            shown = {name: counters[name] for name in rest[0]}
            check(shown == rest[0], "the counters show %s, not %s" % (shown, rest[0]))
        elif verb == "plug":
            self.plug(rest[0], self.later[rest[0]], self.links[rest[0]])
        elif verb == "untouched":
            check(self.sims[rest[0]].requests() == 0, "the logger %s was talked to" % rest[0])
        elif verb == "enabled":  # waited for: a Stop takes effect once the station has ended
            try:
                screen.wait_until(lambda: (lambda c: c and c["enabled"] == rest[1])(self.find(rest[0])), WAIT,
                                  "%s %s" % (rest[0], "enabled" if rest[1] else "disabled"))
            except AssertionError:
                raise Failure("%s is %s" % (rest[0], self.find(rest[0])))
        elif verb == "tab_to_tile":
            self.tab_to_tile(rest[0])
        elif verb == "double_click_tile":
            tile = screen.wait_until(lambda: self.tile(rest[0]) if self.read() else None, WAIT, "the tile of " + rest[0])
            left, top, right, bottom = tile["rect"]
            screen.double_click_at((left + right) // 2, (top + bottom) // 2)
        elif verb == "report_ends":
            self.window("report")
            lines = [line for line in self.front.report_lines(self.state) or [] if line.strip()]
            check(lines and lines[-1].endswith(rest[0]), "the report ends with %r" % (lines[-1:],))
        elif verb == "log_made_a_folder":
            os.remove(self.log)
            os.mkdir(self.log)
        elif verb == "warning":
            try:
                screen.wait_until(lambda: (lambda c: c and rest[0] in c["text"])(self.find("warning")), WAIT,
                                  "the warning " + rest[0])
            except AssertionError:
                raise Failure("the warning shows %s" % self.find("warning"))
        elif verb == "ends":
            status = self.front.wait_exit(RUN)
            check(status == 0, "the program ended with %s, not 0" % status)
            self.ended = True
        else:
            raise ValueError("unknown step " + verb)

    def close(self):
        """Alt+F4 on the main window: no question while no run is on; the program ends with 0."""
        self.window("main")
        screen.key("alt+F4")
        status = self.front.wait_exit(WAIT)
        check(status == 0, "the program ended with %s after Alt+F4" % status)

    def stop_loggers(self):
        for sim in self.sims.values():
            self.front.announce(sim, False)
            sim.stop()


def read_log(path):
    if not os.path.exists(path):
        return None, []
    with open(path, newline="", encoding="utf-8") as lines:
        rows = list(csv.reader(lines))
    return (rows[0], rows[1:]) if rows else (None, [])


def shape(text):
    """A time stamp's shape: every digit the same, so that two stamps of one format compare equal."""
    return re.sub(r"\d", "0", text)


# The fields of a line that are the run's own: its times, its port, and what the logger held
# before (a logger left in its bootloader by a cancelled run tells no class or version).
OWN_FIELDS = ("start", "end", "port", "durationSeconds", "classBefore", "versionBefore")


def check_log(path, reference, ports, results):
    """The log holds the station's header and one line per run of the station's own format: an
    updated logger's line has the fields of the line the command-line station wrote for an
    updated simulator but for the run's own, and every line time stamps of the same shape."""
    ref_header, ref_rows = reference
    if results is None:
        check(os.path.isdir(path), "the results log's folder was replaced")
        return
    header, rows = read_log(path)
    if not results:
        check(header is None, "a results log was written although nothing started")
        return
    check(header == ref_header, "the results log's header is %s, not the station's %s" % (header, ref_header))
    check(sorted(row[header.index("result")] for row in rows) == sorted(results),
          "the results log holds %s, not %s" % ([row[header.index("result")] for row in rows], results))
    column = {name: k for k, name in enumerate(header)}
    for row in rows:
        check(len(row) == len(header), "a line of %d fields: %s" % (len(row), row))
        check(row[column["port"]] in ports, "the line's port %r is none of %s" % (row[column["port"]], ports))
        for name in ("start", "end"):
            check(shape(row[column[name]]) == shape(ref_rows[0][column[name]]), "%s %r" % (name, row[column[name]]))
        if row[column["result"]] == DONE:
            differ = [(name, row[k], ref_rows[0][k]) for name, k in column.items()
                      if name not in OWN_FIELDS and row[k] != ref_rows[0][k]]
            check(not differ, "fields differ from the station's own line: %s" % differ)


def station_reference(args, work):
    """The header and the line the command-line station writes for one updated simulator."""
    log = os.path.join(work, "reference.csv")
    sim = Simulator(args.sim, FAST, os.path.join(work, "reference.trace"))
    try:
        subprocess.run([args.cli, "station", "--once", "--yes", "--port", sim.pty, "--log", log], check=True,
                       stdout=subprocess.DEVNULL, timeout=RUN)
    finally:
        sim.stop()
    reference = read_log(log)
    check(reference[0] and len(reference[1]) == 1 and reference[1][0][reference[0].index("result")] == DONE,
          "the command-line station's own log: %s" % (reference,))
    return reference


def run_path(front, args, work, reference, path):
    name, loggers, later, steps, results = path
    run = StationRun(front, args, work, name, later)
    log = os.path.join(work, name + ".csv")
    run.log = log
    try:
        for logger, options in loggers.items():
            run.plug(logger, options)
        run.ports.update({logger: front.port_of_link(front.link(logger, link)) for logger, link in run.links.items()})
        ports = list(run.ports.values())
        options = front.port_options(ports) + ["--log", front.file_name(log)]
        run.walk(lambda: (front.start(options), run.window("main")), steps, run.step, run.close)
    finally:
        front.finish()
        run.stop_loggers()
    check_log(log, reference, ports, results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--front", required=True, help="qt or win32: the module station_front_<front>.py")
    for option in ("--app", "--sim", "--cli", "--shots"):
        parser.add_argument(option, required=True)
    parser.add_argument("--plugins", help="Qt: the folder holding generic/ with the probe plugin")
    parser.add_argument("--access-code", default="20211102")
    parser.add_argument("--only", nargs="*", help="run only these paths")
    args, _ = parser.parse_known_args()
    if not shutil.which("xdotool"):
        print("station_paths.py: xdotool is not installed: skipped")
        sys.exit(77)
    if not os.environ.get("DISPLAY"):
        sys.exit("station_paths.py: needs an X display (DISPLAY)")
    os.makedirs(args.shots, exist_ok=True)
    # Ended from outside (a test time-out): the program, the loggers and the files go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="lumbra-station-person.")
    front = importlib.import_module("station_front_" + args.front).make_front(args, work)
    try:
        reference = station_reference(args, work)
    except Exception:
        front.close()
        shutil.rmtree(work, ignore_errors=True)
        raise
    person_paths.run_paths(PATHS, args, front, work, lambda path: run_path(front, args, work, reference, path))

if __name__ == "__main__":
    main()
