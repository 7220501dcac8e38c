#!/usr/bin/env python3
"""The power and session guard of the real programs, against a stand-in login manager: a
private dbus-daemon serves as the system bus (DBUS_SYSTEM_BUS_ADDRESS), python3-dbusmock's
logind template answers Inhibit on it and lists the locks. The locks are read while runs
against lumbra-sim go on (the simulated loggers stopped meanwhile, so that no run ends
during the reading) and after they end.

    session_guard.py programs --cli lumbra-update-cli --sim lumbra-sim
        the command line: a complete update and a verify, a cancel, a hang-up, an updater killed
        by SIGKILL, a failure, a wrong port, a session refused the lid switch; a station of two
        loggers, one worker killed, then Ctrl+C; an update without any system bus and one with a
        bus that never answers
    session_guard.py window --app lumbra-update --plugins DIR --sim lumbra-sim --cli lumbra-update-cli
        the Qt window (on an X display with a window manager): a run whose logger hangs up
        half-way holds one lock and leaves none once the window shows the failure; the desktop portal (a dbusmock object on a private
        session bus) is asked with the run's reason and its request closed afterwards; ended by
        SIGTERM, SIGHUP or SIGINT during a run, it cancels the run, saves the report and gives
        every hold back before it ends with 0
    session_guard.py station --app lumbra-station --plugins DIR --sim lumbra-sim --cli lumbra-update-cli
        the Qt station window: while its run goes on, the window's lock and the portal's request
        with the station's reason beside its worker's lock; Stop gives every one back; ended by
        SIGTERM, SIGHUP or SIGINT during a run, it logs the run cancelled, its worker ended, and
        leaves no lock
    session_guard.py guards --probe session_guard_probe
        the guards themselves in a program that lives on: the login manager's lock and the
        portal's request given back on release and when the guard goes

Needs dbus-daemon and python3-dbusmock (exits with 77, skipped, without them); no system bus.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager

sys.dont_write_bytecode = True  # no cache of the modules below in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window", "person"))
from fronts import APP_TITLE, Simulator  # noqa: E402

try:
    import dbus
    import dbusmock  # noqa: F401 (the stand-ins run from it)
except ImportError:
    dbus = None

WHAT = "sleep:shutdown:idle:handle-lid-switch"
WHAT_WITHOUT_LID = "sleep:shutdown:idle"
MODE = "block"
# Loggers: one that takes 5 ms a record (an update lasts some seconds), one that takes
# 100 ms (still running when it is ended from outside), one that takes no time.
PACED = ["--program-ms", "5", "--readback-ms", "5", "--exit-after-update"]
SLOW = ["--program-ms", "100"]
INSTANT = ["--instant", "--exit-after-update"]
WAIT = 60  # seconds for something that happens at once to be seen
RUN = 300  # seconds for a run to end
DONE = "Update Lumbra V1.16 succesfully completed."
CANCELLED = "Process cancelled!"
END_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
FAILURES = []


def check(condition, what, detail=""):
    if not condition:
        FAILURES.append(what)
        print("FAILED: " + what + ("" if detail == "" else "\n" + str(detail)), file=sys.stderr, flush=True)
    return condition


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            check(value, what)
            return value
        time.sleep(0.05)


def lock(port, verify=False, what=WHAT):
    """The lock a run on port holds: what, who, why, mode."""
    why = "%s the firmware of the logger on %s" % ("Verifying" if verify else "Updating", port)
    return (what, APP_TITLE, why, MODE)


class PrivateBus:
    """A dbus-daemon of its own, listening in folder."""

    def __init__(self, folder):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                         "--address=unix:dir=" + folder], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        self.connection = dbus.bus.BusConnection(self.address)

    def stop(self):
        self.connection.close()
        self.process.terminate()
        self.process.wait(timeout=WAIT)


class Mock:
    """A dbusmock process on bus owning name (a template's, or a plain object)."""

    def __init__(self, bus, kind, name, arguments):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus.address, DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen([sys.executable, "-m", "dbusmock", kind] + arguments, env=env,
                                        stdout=subprocess.DEVNULL)
        wait_until(lambda: bus.connection.name_has_owner(name) or self.process.poll() is not None, WAIT,
                   "the stand-in %s on the bus" % name)
        if not bus.connection.name_has_owner(name):
            raise AssertionError("the stand-in %s did not start" % name)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT)


class LoginManager:
    """dbusmock's logind on a private system bus; what the runs asked of it."""

    def __init__(self, folder):
        self.bus = PrivateBus(folder)
        self.mock = Mock(self.bus, "--system", "org.freedesktop.login1", ["--template", "logind"])
        manager = self.bus.connection.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
        self.manager = dbus.Interface(manager, "org.freedesktop.login1.Manager")
        self.calls = dbus.Interface(manager, dbusmock.MOCK_IFACE)

    def locks(self):
        return sorted(tuple(str(field) for field in entry[:4]) for entry in self.manager.ListInhibitors())

    def locks_while_stopped(self, loggers):
        """The locks read while the loggers are stopped: no run can end meanwhile."""
        for logger in loggers:
            logger.process.send_signal(signal.SIGSTOP)
        try:
            return self.locks()
        finally:
            for logger in loggers:
                logger.process.send_signal(signal.SIGCONT)

    def refuse_the_lid_switch(self, refused):
        """Inhibit refuses a lock that takes over the lid switch, as the login manager does to a
        session without that right (refused), or answers every request again."""
        code = ("if 'handle-lid-switch' in args[0].split(':'):\n"
                "    raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')\n"
                if refused else "")
        code += "import dbusmock.templates.logind\nret = dbusmock.templates.logind.Inhibit(self, *args)"
        self.calls.AddMethod("org.freedesktop.login1.Manager", "Inhibit", "ssss", "h", code)

    def inhibit_calls(self):
        calls = [tuple(str(a) for a in args) for _, args in self.calls.GetMethodCalls("Inhibit")]
        self.calls.ClearCalls()
        return calls

    def stop(self):
        self.mock.stop()
        self.bus.stop()


class Updater:
    """lumbra-update-cli with --json; events are its output lines read so far."""

    def __init__(self, args, arguments, env=None):
        self.process = subprocess.Popen([args.cli] + arguments + ["--json"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
        self.events = []

    def until(self, wanted):
        """Reads events until wanted(event); False when the output ended first."""
        for line in self.process.stdout:
            self.events.append(json.loads(line))
            if wanted(self.events[-1]):
                return True
        return False

    def finish(self):
        self.until(lambda event: False)
        self.err = self.process.stderr.read().decode("utf-8", "replace")
        return self.process.wait(timeout=RUN)


def programming(port=None):
    return lambda event: event.get("type") == "progress" and event.get("percent", 0) >= 1 and \
        event.get("port", port) == port


@contextmanager
def logger(args, options, work, name):
    sim = Simulator(args.sim, options, os.path.join(work, name + ".trace"))
    try:
        yield sim
    finally:
        if sim.process.poll() is None:
            sim.process.send_signal(signal.SIGCONT)
        sim.stop()


# What is done to a run once the lock is seen: nothing, Ctrl+C, the logger or the updater killed.
def untouched(sim, updater):
    pass


def interrupt(sim, updater):
    updater.process.send_signal(signal.SIGINT)


def hang_up(sim, updater):
    sim.process.kill()


def kill_updater(sim, updater):
    updater.process.kill()


# (name, logger, updater's arguments, run verifies, what happens during the run, exit status)
RUNS = [
    ("complete", PACED, ["--yes"], False, untouched, 0),
    ("verify", PACED, ["verify"], True, untouched, 0),
    ("cancel", SLOW, ["--yes"], False, interrupt, 20),
    ("hang-up", SLOW, ["--yes", "--max-restarts", "0"], False, hang_up, 11),
    ("killed", SLOW, ["--yes"], False, kill_updater, -signal.SIGKILL),
]


def runs_on_the_command_line(args, login, work):
    """One lock while each run goes on, none after it, however it ends."""
    state = os.path.join(work, "memory.state")  # the verify finds what the update wrote
    for name, options, arguments, verify, during, status in RUNS:
        print("-- command line:", name, flush=True)
        with logger(args, options + ["--state", state], work, name) as sim:
            updater = Updater(args, arguments + ["--port", sim.pty])
            if check(updater.until(programming()), name + ": the run gets under way", updater.events[-3:]):
                check(login.locks_while_stopped([sim]) == [lock(sim.pty, verify)],
                      name + ": one lock while the run goes on", login.locks())
            during(sim, updater)
            check(updater.finish() == status, "%s: exit status %d" % (name, status), updater.process.returncode)
        check(login.locks() == [], name + ": no lock after the run", login.locks())
        check(login.inhibit_calls() == [lock(sim.pty, verify)], name + ": one Inhibit call")


def failures_on_the_command_line(args, login, work):
    """A run that fails at once, on a logger that refuses a record and on a port that is not
    there, gives its lock back too."""
    with logger(args, ["--instant", "--readback-diff-always", "1"], work, "refused") as sim:
        cases = [("a record refused", sim.pty), ("a wrong port", os.path.join(work, "no-such-port"))]
        for name, port in cases:
            print("-- command line:", name, flush=True)
            updater = Updater(args, ["--yes", "--max-restarts", "0", "--port", port])
            status = updater.finish()
            check(status not in (0, 20), "%s: the run fails (%d)" % (name, status), updater.err)
            check(login.locks() == [], name + ": no lock after the run", login.locks())
            check(login.inhibit_calls() == [lock(port)], name + ": one Inhibit call")


def lid_switch_refused(args, login, work):
    """A session without the right to take over the lid switch: the lock without it."""
    print("-- command line: the lid switch refused", flush=True)
    login.refuse_the_lid_switch(True)
    try:
        with logger(args, SLOW, work, "lid") as sim:
            updater = Updater(args, ["--yes", "--port", sim.pty])
            if check(updater.until(programming()), "the run gets under way", updater.events[-3:]):
                check(login.locks_while_stopped([sim]) == [lock(sim.pty, what=WHAT_WITHOUT_LID)],
                      "the lock without the lid switch", login.locks())
            interrupt(sim, updater)
            check(updater.finish() == 20, "the run is cancelled", updater.err)
    finally:
        login.refuse_the_lid_switch(False)
    check(login.locks() == [], "no lock after the run", login.locks())
    check(login.inhibit_calls() == [lock(sim.pty), lock(sim.pty, what=WHAT_WITHOUT_LID)],
          "asked with the lid switch, then without")


def worker_of(cli, port):
    """The pid of the station's worker that updates port."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if os.path.realpath(words[0]) == os.path.realpath(cli) and "station" not in words and port in words:
            return int(pid)
    return None


def both_programming(ports):
    going = set()

    def seen(event):
        if programming(event.get("port"))(event):
            going.add(event["port"])
        return going == set(ports)

    return seen


def station_of_two(args, login, work):
    """Each worker holds its own lock; a worker killed gives its lock back while the other keeps
    its own, which goes with the station's Ctrl+C."""
    print("-- station of two loggers: one worker killed, then Ctrl+C", flush=True)
    with logger(args, SLOW, work, "first") as first, logger(args, SLOW, work, "second") as second:
        station = Updater(args, ["station", "--yes", "--once", "--port", first.pty, "--port", second.pty])
        if check(station.until(both_programming([first.pty, second.pty])), "both workers get under way",
                 station.events[-3:]):
            check(login.locks_while_stopped([first, second]) == sorted([lock(first.pty), lock(second.pty)]),
                  "two locks while both workers run", login.locks())
            worker = worker_of(args.cli, first.pty)
            if check(worker is not None, "the first worker's process is found"):
                os.kill(worker, signal.SIGKILL)
            wait_until(lambda: login.locks() == [lock(second.pty)], WAIT, "the killed worker's lock to go alone")
            station.process.send_signal(signal.SIGINT)
        check(station.finish() != 0, "the station reports the runs that did not complete", station.err)
    check(login.locks() == [], "no lock after the station", login.locks())
    check(sorted(login.inhibit_calls()) == sorted([lock(first.pty), lock(second.pty)]), "one Inhibit per worker")


def without_a_bus(args, work):
    """No system bus, or one that never answers: the update completes and nothing about the bus
    is printed."""
    hung = socket.socket(socket.AF_UNIX)
    hung.bind(os.path.join(work, "hung-bus"))
    hung.listen(8)  # connections wait in the backlog, never accepted
    for name, bus in (("no system bus", "no-bus"), ("a system bus that never answers", "hung-bus")):
        print("--", name, flush=True)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, bus))
        with logger(args, INSTANT, work, bus) as sim:
            updater = Updater(args, ["--yes", "--port", sim.pty], env)
            status = updater.finish()
        check(status == 0, "%s: the update completes (%d)" % (name, status), updater.err)
        reports = [e.get("text") for e in updater.events if e.get("type") == "report"]
        check(reports[-1:] == [DONE], name + ": the update's last report line", reports[-3:])
        for word in ("bus", "login", "lock", "inhibit"):
            check(word not in updater.err.lower(), "%s: standard error does not mention %s" % (name, word),
                  updater.err)
    hung.close()


def programs(args, work):
    login = LoginManager(work)
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = login.bus.address
    try:
        runs_on_the_command_line(args, login, work)
        failures_on_the_command_line(args, login, work)
        lid_switch_refused(args, login, work)
        station_of_two(args, login, work)
    finally:
        login.stop()
    without_a_bus(args, work)


class Portal:
    """A stand-in desktop portal on a private session bus: Inhibit answers a request object
    whose Close is logged."""

    REQUEST = "/org/freedesktop/portal/desktop/request/1/lumbra"

    def __init__(self, folder):
        self.bus = PrivateBus(folder)
        self.mock = Mock(self.bus, "--session", "org.freedesktop.portal.Desktop",
                         ["org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.freedesktop.portal.Inhibit"])
        desktop = self.bus.connection.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
        self.desktop = dbus.Interface(desktop, dbusmock.MOCK_IFACE)
        self.desktop.AddMethod("", "Inhibit", "sua{sv}", "o", "ret = dbus.ObjectPath('%s')" % self.REQUEST)
        self.desktop.AddObject(self.REQUEST, "org.freedesktop.portal.Request", {}, [("Close", "", "", "")])
        request = self.bus.connection.get_object("org.freedesktop.portal.Desktop", self.REQUEST)
        self.request = dbus.Interface(request, dbusmock.MOCK_IFACE)

    def inhibits(self):
        """Each Inhibit's flags and reason."""
        return [(int(a[1]), str(a[2].get("reason"))) for _, a in self.desktop.GetMethodCalls("Inhibit")]

    def closes(self):
        return len(self.request.GetMethodCalls("Close"))

    def stop(self):
        self.mock.stop()
        self.bus.stop()


def window(args, work):
    """The window's update with a logger that hangs up half-way: one lock during the run, none
    once the window shows the failure, the desktop portal asked and its request closed."""
    from person_paths import PathRun, SAVE_QUESTION
    from fronts import QtFront
    import screen

    login, portal = LoginManager(work), Portal(work)
    os.environ.update(DBUS_SYSTEM_BUS_ADDRESS=login.bus.address, DBUS_SESSION_BUS_ADDRESS=portal.bus.address)
    front = QtFront(args, work)
    try:
        with logger(args, SLOW + ["--hangup-after", "200"], work, "window") as sim:
            front.start(False, ["port:" + sim.pty])
            run = PathRun(front, args, "session-guard")
            screen.wait_until(lambda: run.find("update") and run.idle(), WAIT, "the main window")
            check(login.locks() == [] and portal.inhibits() == [], "nothing held before the run")
            run.click("update")
            run.window("Confirm")
            check(front.question_text(run.state) == SAVE_QUESTION, "the update's question")
            run.click("yes")
            screen.wait_until(lambda: run.running() and run.texts()["progress"] > 0, WAIT, "a run")
            check(login.locks_while_stopped([sim]) == [lock(sim.pty)], "one lock while the window's run goes on",
                  login.locks())
            check(portal.inhibits() == [(1 | 4, lock(sim.pty)[2])], "the portal asked with the run's reason",
                  portal.inhibits())
            check(portal.closes() == 0, "the portal's request open during the run")
            run.window("Information", RUN)
            check(run.idle(), "the window is idle after the failure")
            check(login.locks() == [], "no lock once the window shows the failure", login.locks())
            wait_until(lambda: portal.closes() == 1, WAIT, "the portal's request closed after the run")
            run.click("notice_ok")
            run.click("close")
            check(front.wait_exit(WAIT) == 0, "the window closes")
        for number in END_SIGNALS:
            window_ended_by(number, args, work, front, login, portal)
    finally:
        front.finish()
        portal.stop()
        login.stop()


def left_for_an_update(args, sim):
    """The logger answers whole requests as a cancelled run leaves it: in its bootloader, which an
    update completes."""
    info = subprocess.run([args.cli, "info", "--port", sim.pty], capture_output=True, text=True, timeout=WAIT)
    return info.returncode == 0 and "an update completes it" in info.stdout, info.stdout + info.stderr


def window_ended_by(number, args, work, front, login, portal):
    """The window ended by a signal during a run: the worker cancels the run (its last report line
    the cancel's, the logger left in its bootloader as after a close, answering the command line's
    info), the report is saved where the close saves it, every hold is given back, and the window
    ends with 0."""
    from person_paths import PathRun, report_lines
    import screen

    name = signal.Signals(number).name
    print("-- the window ended by", name, flush=True)
    report = os.path.join(work, "report-%s.txt" % name)
    closes = portal.closes()
    with logger(args, SLOW, work, "window-" + name) as sim:
        front.start(False, ["port:" + sim.pty, "report:" + report])
        run = PathRun(front, args, "session-guard-" + name)
        screen.wait_until(lambda: run.find("update") and run.idle(), WAIT, "the main window")
        run.click("update")
        run.window("Confirm")
        run.click("yes")
        screen.wait_until(lambda: run.running() and run.texts()["progress"] > 0, WAIT, "a run")
        check(login.locks_while_stopped([sim]) == [lock(sim.pty)], name + ": one lock during the run", login.locks())
        front.process.send_signal(number)
        status = front.wait_exit(RUN)
        check(status == 0, "%s: the window ends with 0" % name, status)
        lines = report_lines(report)
        check(lines[-1:] == [CANCELLED], name + ": the saved report ends with the cancel", lines[-3:])
        check(lines[:1] == ['Start at serial port "%s"' % sim.pty], name + ": the whole report saved", lines[:2])
        check(login.locks() == [], name + ": no lock once the window has gone", login.locks())
        wait_until(lambda: portal.closes() == closes + 1, WAIT, name + ": the portal's request closed")
        check(sim.process.poll() is None, name + ": the logger still runs")
        left, info = left_for_an_update(args, sim)
        check(left, name + ": the logger left in its bootloader, answering", info)


def station_window(args, work):
    """The station window's Update of a slow logger: the window's lock and the desktop portal's
    request with the station's reason beside the worker's lock while the run goes on; Stop
    cancels the run and every lock and request is given back. Started again and ended from
    outside during a run by SIGTERM (as a shutdown ends it), SIGHUP (its terminal closed) or
    SIGINT, it cancels the run through its worker and logs it before it goes."""
    import station_paths
    from station_front_qt import StationQtFront

    reason = "Updating the firmware of the loggers at the station"
    login, portal = LoginManager(work), Portal(work)
    os.environ.update(DBUS_SYSTEM_BUS_ADDRESS=login.bus.address, DBUS_SESSION_BUS_ADDRESS=portal.bus.address)
    front = StationQtFront(args, work)
    run = station_paths.StationRun(front, args, work, "station-session-guard", {})
    try:
        run.plug("a", SLOW)
        sim = run.sims["a"]
        log = os.path.join(work, "station.csv")
        front.start(front.port_options([run.ports["a"]]) + ["--log", log])
        run.window("main")
        check(login.locks() == [] and portal.inhibits() == [], "nothing held before Start")
        for step in (("click", "start"), ("click", "yes"), ("busy", "a")):
            run.step(step)
        held = login.locks_while_stopped([sim])
        check(held == sorted([lock(sim.pty), (WHAT, APP_TITLE, reason, MODE)]),
              "the window's and the worker's lock while the run goes on", held)
        check(portal.inhibits() == [(1 | 4, reason)], "the portal asked with the station's reason", portal.inhibits())
        check(portal.closes() == 0, "the portal's request open during the run")
        for step in (("click", "stop"), ("tiles", {"a": "cancelled"})):
            run.step(step)
        wait_until(lambda: portal.closes() == 1, WAIT, "the portal's request closed once the run was cancelled")
        wait_until(lambda: login.locks() == [], WAIT, "no lock once the run was cancelled")
        run.step(("enabled", "start", True))
        run.close()

        header, rows = station_paths.read_log(log)
        results = [row[header.index("result")] for row in rows] if header else []
        check(len(results) == 1 and results[0].startswith(CANCELLED), "the stopped run logged as cancelled", results)
        for number in END_SIGNALS:
            station_ended_by(number, args, work, front, run, login, portal)
    finally:
        front.finish()
        run.stop_loggers()
        portal.stop()
        login.stop()


def station_ended_by(number, args, work, front, run, login, portal):
    """The station window ended by a signal during a run: the run logged as cancelled, its worker
    ended, no lock left and the portal's request closed, and the window ends with 0."""
    import station_paths

    name = signal.Signals(number).name
    print("-- the station window ended by", name, flush=True)
    log = os.path.join(work, "station-%s.csv" % name)
    closes = portal.closes()
    front.start(front.port_options([run.ports["a"]]) + ["--log", log])
    run.window("main")
    for step in (("click", "start"), ("click", "yes"), ("busy", "a")):
        run.step(step)
    check(worker_of(args.cli, run.ports["a"]) is not None, name + ": the run's worker is found")
    front.app.process.send_signal(number)
    status = front.wait_exit(RUN)
    check(status == 0, "%s: the window ends with 0" % name, status)
    check(worker_of(args.cli, run.ports["a"]) is None, name + ": the worker has ended with the window")
    header, rows = station_paths.read_log(log)
    results = [row[header.index("result")] for row in rows] if header else []
    check(len(results) == 1 and results[0].startswith(CANCELLED), name + ": the run logged as cancelled", results)
    check(login.locks() == [], name + ": no lock once the window has gone", login.locks())
    wait_until(lambda: portal.closes() == closes + 1, WAIT, name + ": the portal's request closed")


class Probe:
    """session_guard_probe: one guard in a program that lives on, driven line by line."""

    def __init__(self, path, login, portal):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=login.bus.address, DBUS_SESSION_BUS_ADDRESS=portal.bus.address)
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def stop(self):
        self.process.stdin.close()
        return self.process.wait(timeout=WAIT)


def guard_row(probe, login, portal, kind, asks_the_portal, ending):
    """One guard held and then given back by ending; False when something stayed held."""
    reason = "Updating the firmware of the logger on ttyUSB0"
    name = "%s guard, %s" % (kind, ending)
    print("--", name, flush=True)
    inhibits, closes = len(portal.inhibits()), portal.closes()
    check(probe.ask(kind) == "ok", name + ": the guard made")
    answer = probe.ask("hold " + reason)
    check(answer == "ok", name + ": held", answer)
    check(login.locks() == [(WHAT, APP_TITLE, reason, MODE)], name + ": the lock held", login.locks())
    check(len(portal.inhibits()) == inhibits + asks_the_portal, name + ": the portal asked or not", portal.inhibits())
    check(probe.ask(ending) == "ok", name + ": " + ending)
    given_back = wait_until(lambda: login.locks() == [], WAIT, name + ": the lock given back")
    if asks_the_portal:
        given_back = wait_until(lambda: portal.closes() == closes + 1, WAIT,
                                name + ": the portal's request closed") and given_back
    check(probe.process.poll() is None, name + ": the program still runs")
    check(portal.closes() == closes + asks_the_portal, name + ": the request closed once")
    return given_back


def guards(args, work):
    """Each guard gives back what it holds, on release and when the guard goes, while its program
    goes on: the login manager's lock (its descriptor closed) and the window's request to the
    portal (closed); the login manager's own guard asks no portal. A row that leaves something
    held ends the table, since the next row would find it."""
    login, portal = LoginManager(work), Portal(work)
    probe = Probe(args.probe, login, portal)
    rows = [(kind, portal_too, ending) for kind, portal_too in (("logind", False), ("desktop", True))
            for ending in ("release", "destroy")]
    try:
        all(guard_row(probe, login, portal, *row) for row in rows)
    finally:
        check(probe.stop() == 0, "the probe ends")
        portal.stop()
        login.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=("programs", "window", "station", "guards"))
    for option in ("--sim", "--cli", "--app", "--plugins", "--shots", "--probe"):
        parser.add_argument(option)
    parser.add_argument("--access-code", default="20211102")
    args = parser.parse_args()
    for tool in ["dbus-daemon"] + (["xdotool"] if args.part in ("window", "station") else []):
        if not shutil.which(tool):
            print("session_guard.py: %s is not installed: skipped" % tool)
            sys.exit(77)
    if dbus is None:
        print("session_guard.py: python3-dbusmock is not installed: skipped")
        sys.exit(77)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="lumbra-session-guard.")
    try:
        {"programs": programs, "window": window, "station": station_window, "guards": guards}[args.part](args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
