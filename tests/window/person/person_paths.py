#!/usr/bin/env python3
"""The main window used as a person uses it: typed keys and mouse clicks through the X server
at the places the window shows its controls, against lumbra-sim on a real pseudo-terminal.
One table of user paths for both windows; fronts.py maps its controls to each window's own.
Needs an X display with a window manager (scripts/display.sh --wm). A screenshot of each
path's end lands in --shots.

    person_paths.py --front qt --app lumbra-update --plugins DIR --sim lumbra-sim --shots DIR --image FILE
    person_paths.py --front win32 --wine WINE --probe window_probe.exe --app lumbra-update.exe
                    --sim lumbra-sim --shots DIR --image FILE [--port com11]
"""
import argparse
import os
import shutil
import signal
import sys
import traceback

import screen
from fronts import APP_TITLE, Simulator, make_front

DONE = "Update Lumbra V1.16 succesfully completed."
CANCELLED = "Process cancelled!"
SAVE_QUESTION = "Do you save your measurements ?\nDo you really continue without saving ?"
CLOSE_QUESTION = "The update is not finished!\nDo you really close the program ?"

# Simulated loggers: one that answers at once, and one that takes 100 ms a record, so that an
# update of the built-in image lasts about a minute while keys are pressed (they take some
# seconds, more under wine on a loaded machine). Both end once updated.
FAST = ["--instant", "--exit-after-update"]
SLOW = ["--program-ms", "100", "--exit-after-update"]

NORMAL, INTERNAL, FILES = "normal", "internal", "file mode"

# (name, mode, simulated logger, steps, whether the logger ends updated, last report line)
# Steps: ("click" | "right_click", control), ("key", keys...), ("open_image",) the image file's
# name typed into the open-file dialog and Enter, ("question" | "notice", text), ("window" | "no_window", title),
# ("running",), ("idle",), ("status", text), ("progress", percent), ("progress_grows",),
# ("keys_in", control, keys...) during a run: each key in the focused control, the run going
# on after every one, ("enter_idle",) typed port + Enter while idle: nothing happens,
# ("rows", title, count), ("clipboard_is_report",), ("ends",) the program ends by itself with
# status 0. Every other path ends with a screenshot and a click on Close (the program must end
# with status 0); the report is saved on close.
PATHS = [
    ("update-yes", NORMAL, FAST, [
        ("click", "update"), ("question", SAVE_QUESTION), ("click", "yes"),
        ("notice", DONE), ("click", "notice_ok"), ("idle",), ("status", DONE),
    ], True, DONE),
    ("update-no", NORMAL, FAST, [
        ("click", "update"), ("question", SAVE_QUESTION), ("click", "no"), ("no_window", "Confirm"),
        ("idle",), ("progress", 0), ("status", ""),
    ], False, None),
    ("enter-in-port-box-while-idle", NORMAL, FAST, [
        ("enter_idle",), ("idle",), ("progress", 0), ("status", ""),
    ], False, None),
    ("keys-during-a-run", INTERNAL, SLOW, [
        ("click", "update"), ("running",),
        ("keys_in", "info_only", "Return", "Escape", "space", "space"),
        ("keys_in", "cancel", "Escape"),
        ("running",), ("notice", DONE), ("click", "notice_ok"), ("idle",),
    ], True, DONE),
    ("enter-and-space-on-cancel", INTERNAL, SLOW, [
        ("click", "update"), ("running",), ("keys_in", "cancel", "Return"),
        ("notice", CANCELLED), ("click", "notice_ok"), ("idle",),
        ("click", "update"), ("running",), ("keys_in", "cancel", "space"),
        ("notice", CANCELLED), ("click", "notice_ok"), ("idle",),
    ], False, CANCELLED),
    ("close-during-a-run-no-then-cancel", NORMAL, SLOW, [
        ("click", "update"), ("question", SAVE_QUESTION), ("click", "yes"), ("running",),
        ("key", "alt+F4"), ("question", CLOSE_QUESTION), ("click", "no"), ("no_window", "Confirm"),
        ("progress_grows",), ("running",), ("click", "cancel"), ("notice", CANCELLED), ("click", "notice_ok"),
        ("idle",), ("status", CANCELLED),
    ], False, CANCELLED),
    ("close-during-a-run-yes", NORMAL, SLOW, [
        ("click", "update"), ("question", SAVE_QUESTION), ("click", "yes"), ("running",),
        ("key", "alt+F4"), ("question", CLOSE_QUESTION), ("click", "yes"), ("ends",),
    ], False, CANCELLED),
    ("update-from-a-file-and-copy-the-report", FILES, FAST, [
        ("click", "file"), ("open_image",), ("notice", DONE), ("click", "notice_ok"), ("idle",),
        ("right_click", "report"), ("click", "report_copy"), ("clipboard_is_report",),
    ], True, DONE),
    ("file-version-overview", FILES, None, [
        ("click", "menu_info"), ("click", "menu_file_version"), ("open_image",), ("rows", "Overview", 2),
        ("click", "overview_ok"),
        ("no_window", "Overview"),
    ], False, None),
]

WAIT = 60  # seconds for a window to react
RUN = 300  # seconds for a run to end


class Failure(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class PathRun:
    """One path: its program, its logger and what the steps need."""

    def __init__(self, front, args, name):
        self.front = front
        self.args = args
        self.name = name
        self.state = None
        self.ended = False

    def read(self):
        self.state = self.front.read()
        return self.state

    def find(self, name):
        return self.front.control(self.read(), name)

    def click(self, name, button=1):
        """Clicks the control once its window is on the screen (mapped and framed)."""
        control = screen.wait_until(lambda: (lambda c: c if c and c["exposed"] else None)(self.find(name)), WAIT,
                                    "the control " + name + " on the screen")
        check(control["enabled"], name + " cannot be clicked")
        left, top, right, bottom = control["rect"]
        x = left + min(15, (right - left) // 2) if name == "port" else (left + right) // 2
        screen.click_at(x, (top + bottom) // 2, button)

    def window(self, title, timeout=WAIT):
        """The window once it is on the screen and has the focus, as a new dialog gets it."""
        def shown():
            window = self.read().window(title)
            return window if window and window["active"] and window.get("exposed", True) else None

        return screen.wait_until(shown, timeout, "a window titled %s with the focus" % title)

    def texts(self):
        return {"status": self.front.control(self.state, "status")["text"],
                "progress": int(self.front.control(self.state, "progress")["text"])}

    def running(self):
        """The controls show a run: Cancel in place of Close, Update and the port box disabled."""
        state = self.read()
        cancel, close = self.front.control(state, "cancel"), self.front.control(state, "close")
        update, port = self.front.control(state, "update"), self.front.control(state, "port")
        return bool(cancel and cancel["enabled"] and not close and update and not update["enabled"] and port and
                    not port["enabled"])

    def idle(self):
        state = self.read()
        update, close = self.front.control(state, "update"), self.front.control(state, "close")
        return bool(update and update["enabled"] and close and not self.front.control(state, "cancel"))

    def opened(self):
        """The windows besides the main window and the report, with the notice's text."""
        notice = self.front.memo_text(self.state, "Information")
        return "%s%s" % (self.other_windows(), " saying %r" % notice if notice else "")

    def other_windows(self):
        return [t for t in self.read().titles() if not t.startswith(APP_TITLE) and t != "Report"]

    def focused(self, name):
        control = self.find(name)
        return bool(control and control["focused"])

    def focus(self, name):
        """Tab from control to control until name has the focus, as a person would."""
        self.click("label")  # the window gets the focus; a label does nothing when clicked
        for _ in range(8):
            if self.focused(name):
                return
            screen.key("Tab")
            screen.wait_until(lambda: self.read(), WAIT, "the window after Tab")
        check(self.focused(name), "Tab never reaches " + name)

    def key_processed(self, name):
        """Tab and Shift+Tab: once the focus is back on name, the keys before them were handled
        too; a window that came up meanwhile ends the wait as well."""
        others = [n for n in ("info_only", "cancel") if n != name]
        screen.key("Tab")
        screen.wait_until(lambda: self.other_windows() or not self.focused(name), WAIT, "the focus to move on")
        if self.other_windows():
            return
        check(any(self.focused(n) for n in others), "Tab from %s reached none of %s" % (name, others))
        screen.key("shift+Tab")
        screen.wait_until(lambda: self.other_windows() or self.focused(name), WAIT, "the focus to come back")

    def keys_in(self, name, keys):
        self.focus(name)
        for key in keys:
            check(self.running() and self.texts()["progress"] < 90,
                  "the run ended before the keys were pressed (the logger was too fast)")
            checked = self.find("info_only").get("checked")
            screen.key(key)
            if key in ("Return", "space") and name == "cancel":
                return  # the button is pressed: the worker ends the run
            self.key_processed(name)
            check(not self.other_windows(), "%s in %s opened %s" % (key, name, self.opened()))
            check(self.running(), "%s in %s ended the run's controls while the worker goes on" % (key, name))
            if key == "space" and name == "info_only":
                check(self.find("info_only").get("checked") != checked, "Space does not toggle the check box")

    def enter_idle(self, port):
        report = self.front.memo_text(self.read(), "Report")
        before = self.texts()
        self.click("port")
        screen.key("ctrl+a")
        screen.type_text(port)
        screen.key("Return")
        # Tab moves on to the next control once Enter has been handled (or a notice is up).
        screen.key("Tab")
        screen.wait_until(lambda: self.other_windows() or not self.focused("port"), WAIT, "Tab after Enter")
        check(not self.other_windows(), "Enter in the port box opened %s" % self.opened())
        check(self.texts() == before, "Enter in the port box changed %s to %s" % (before, self.texts()))
        check(self.front.memo_text(self.state, "Report") == report, "Enter in the port box changed the report")

    def open_file(self, name):
        """Types name into the open-file dialog and presses Enter. Where the dialog offers a list
        of completions, it is waited for before the last key, so that the first Enter either
        opens the file or closes the list; after the latter, a second Enter opens the file."""
        self.window("Open")
        self.click("open_name")
        screen.key("ctrl+a")
        if self.front.HAS_COMPLETER:
            screen.type_text(name[:-1])
            screen.wait_until(lambda: self.front.completer(self.read()), WAIT, "the list of completions")
            name_typed = name[-1]
        else:
            name_typed = name
        screen.type_text(name_typed)
        screen.wait_until(lambda: self.find("open_name")["text"] == name, WAIT, "the typed name " + name)
        screen.key("Return")
        screen.wait_until(lambda: not self.read().window("Open") or not self.front.completer(self.state), WAIT,
                          "Enter in the open-file dialog")
        if self.state.window("Open"):
            screen.key("Return")
        screen.wait_until(lambda: not self.read().window("Open"), WAIT, "the open-file dialog to close")

    def step(self, step, sim):
        verb, rest = step[0], step[1:]
        if verb == "click":
            self.click(rest[0])
        elif verb == "right_click":
            self.click(rest[0], 3)
        elif verb == "key":
            screen.key(*rest)
        elif verb == "open_image":
            self.open_file(self.front.file_name(os.path.abspath(self.args.image)))
        elif verb == "question":
            self.window("Confirm")
            check(self.front.question_text(self.state) == rest[0],
                  "question %r, not %r" % (self.front.question_text(self.state), rest[0]))
        elif verb == "notice":
            self.window("Information", RUN)
            text = self.front.memo_text(self.state, "Information")
            check(text == rest[0], "notice %r, not %r" % (text, rest[0]))
        elif verb == "window":
            self.window(rest[0])
        elif verb == "no_window":
            screen.wait_until(lambda: not self.read().window(rest[0]), WAIT, "the window %s to go" % rest[0])
        elif verb == "running":
            screen.wait_until(lambda: self.running() and self.texts()["progress"] > 0, WAIT, "a run")
        elif verb == "idle":
            screen.wait_until(self.idle, WAIT, "the idle controls")
        elif verb == "status":
            check(self.texts()["status"] == rest[0], "status %r, not %r" % (self.texts()["status"], rest[0]))
        elif verb == "progress":
            check(self.texts()["progress"] == rest[0], "progress %d, not %d" % (self.texts()["progress"], rest[0]))
        elif verb == "progress_grows":
            start = self.texts()["progress"]
            screen.wait_until(lambda: self.read() and self.texts()["progress"] > start, RUN, "the run to go on")
        elif verb == "keys_in":
            self.keys_in(rest[0], rest[1:])
        elif verb == "enter_idle":
            self.enter_idle(self.front.port_name(sim) if sim else "COM9")
        elif verb == "rows":
            self.window(rest[0])
            rows = self.front.control(self.state, "overview_list")
            check(rows and rows.get("rowCount") == rest[1], "%s shows %s rows, not %d" % (rest[0], rows, rest[1]))
        elif verb == "ends":
            status = self.front.wait_exit(RUN)
            check(status == 0, "the program ended with %s, not 0" % status)
            self.ended = True
        elif verb == "clipboard_is_report":
            report = self.front.memo_text(self.read(), "Report")
            screen.wait_until(lambda: self.read().clipboard.replace("\r\n", "\n").strip(), WAIT, "the clipboard")
            check(report and self.state.clipboard.replace("\r\n", "\n").strip() == report.strip(),
                  "the clipboard holds %r, not the report" % self.state.clipboard[:200])
        else:
            raise ValueError("unknown step " + verb)

    def walk(self, begin, steps, take, close):
        """Starts the program with begin() and takes the steps; a path the program did not end
        by itself ends with a screenshot and close(). A failure leaves a screenshot too."""
        try:
            begin()
            for step in steps:
                take(step)
            if not self.ended:
                self.shot(self.name)
                close()
        except Exception:
            try:
                self.shot(self.name + "-FAILED")
            except Exception:
                pass
            raise

    def shot(self, name):
        windows = self.read().windows
        if not windows:
            return
        area = [min(w["rect"][0] for w in windows), min(w["rect"][1] for w in windows),
                max(w["rect"][2] for w in windows), max(w["rect"][3] for w in windows)]
        path = os.path.join(self.args.shots, "%s-%s.png" % (self.args.front, name))
        check(screen.screenshot(path, area) > 8, "the screenshot %s shows nothing" % path)


def report_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as lines:
        return [line.rstrip("\r\n").split(" -> ", 1)[-1] for line in lines if line.strip()]


def run_path(front, args, work, path):
    name, mode, sim_options, steps, updated, last_line = path
    sim = None
    if sim_options is not None:
        link = os.path.join(os.environ.get("WINEPREFIX", ""), "dosdevices", args.port.lower()) \
            if args.front == "win32" else None
        sim = Simulator(args.sim, sim_options, os.path.join(work, name + ".trace"), link)
    report = os.path.join(work, name + ".report")
    options = ["report:" + front.file_name(report)]
    options += ["port:" + (front.port_name(sim) if sim else "COM9")]
    if mode == FILES:
        options.append("f:+")
    run = PathRun(front, args, name)

    def begin():
        front.start(mode != NORMAL, options)
        screen.wait_until(lambda: run.find("update") and run.idle(), WAIT, "the main window")

    def close():
        run.click("close")
        status = front.wait_exit(WAIT)
        check(status == 0, "the program ended with %s after Close" % status)

    try:
        run.walk(begin, steps, lambda step: run.step(step, sim), close)
    finally:
        front.finish()
        if sim:
            sim.stop()
    lines = report_lines(report)
    check((lines[-1] if lines else None) == last_line, "the saved report ends with %r, not %r"
          % (lines[-1] if lines else None, last_line))
    if sim:
        check(sim.completed == updated, "the simulated logger %s" % (
            "did not take the whole image" if updated else "was updated although it should not be"))
        if last_line is None:
            check(sim.requests() == 0, "the logger was talked to (%d requests)" % sim.requests())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--front", choices=("qt", "win32"), required=True)
    for option in ("--app", "--sim", "--shots", "--image"):
        parser.add_argument(option, required=True)
    parser.add_argument("--plugins", help="Qt: the folder holding generic/ with the probe plugin")
    parser.add_argument("--wine")
    parser.add_argument("--probe", help="win32: window_probe.exe")
    parser.add_argument("--port", default="com11", help="win32: the COM port the simulator is linked as")
    parser.add_argument("--access-code", default="20211102")
    parser.add_argument("--only", nargs="*", help="run only these paths")
    args = parser.parse_args()
    for tool in ("xdotool",):
        if not shutil.which(tool):
            print("person_paths.py: %s is not installed: skipped" % tool)
            sys.exit(77)
    if not os.environ.get("DISPLAY"):
        sys.exit("person_paths.py: needs an X display (DISPLAY)")
    os.makedirs(args.shots, exist_ok=True)
    # Ended from outside (a test time-out): the program, the logger and the files go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    front, work = make_front(args)
    run_paths(PATHS, args, front, work, lambda path: run_path(front, args, work, path))


def run_paths(paths, args, front, work, run_one):
    """Runs every path of the table (only those named by --only, if given) with run_one, each
    failure reported as it comes; then closes the front, removes work and ends the program,
    with 1 when a path failed."""
    failures = []
    try:
        for path in paths:
            if args.only and path[0] not in args.only:
                continue
            print("--", args.front, path[0], flush=True)
            try:
                run_one(path)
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
