"""The station window lumbra-station.exe under wine for station_paths.py: started and read by
window_probe.exe, which only reads; keys and clicks go through the X server (screen.py).
Controls are found by their identifiers (window/win32/CommandIds.h), tiles by their window
class; a tile's window text is the line accessibility tools read: "PORT: state[, N %][, result]".

Each logger is linked as a COM port of the wine prefix (the ports of --ports, the first for
logger a) and announced in the serial device map, which the station watches: under wine the
station does not find a port given by --port whose link was made after wine started.
Options besides station_paths.py's: --wine WINE --probe window_probe.exe --ports com13 com14 com15
"""
import argparse
import os
import re
import subprocess

from fronts import State, Win32Front

TITLE = "Lumbra Station"
CONFIRM = "Confirm"
REPORT_SUFFIX = " \u2014 report"
DEVICE_MAP = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
TILE_CLASS = "LumbraStationTile"

# window/win32/CommandIds.h (StationControlId) and the message boxes' buttons: IDYES, IDNO;
# the report's Close is IDCANCEL.
CONTROLS = {
    "update": (TITLE, 300), "verify": (TITLE, 301), "start": (TITLE, 304), "stop": (TITLE, 305),
    "open_log": (TITLE, 306), "status": (TITLE, 307), "warning": (TITLE, 316),
    "yes": (CONFIRM, 6), "no": (CONFIRM, 7), "report_close": (REPORT_SUFFIX, 2),
}
COUNTER_IDS = {"updated": 308, "failed": 309, "verified": 310, "differs": 311, "yield": 312, "average": 313}
REPORT_TEXT_ID = 315


def tile_fields(text):
    """(port, state, progress, result) of a tile's accessible line."""
    port, _, rest = text.partition(": ")
    state, _, rest = rest.partition(", ")
    busy = re.match(r"(\d+) %(?:, )?(.*)$", rest)
    return (port, state, int(busy.group(1)), busy.group(2)) if busy else (port, state, 0, rest)


class StationWin32Front(Win32Front):
    """The main window's front (its probe, the program's end, file names) on the station
    window's controls."""

    def __init__(self, args, work):
        super().__init__(args, work)

    # ---- the loggers' ports

    def link(self, logger, link):
        port = self.args.ports[ord(logger) - ord("a")]
        return os.path.join(os.environ["WINEPREFIX"], "dosdevices", port.lower())

    def port_of_link(self, link):
        return os.path.basename(link).upper()

    def port_name(self, sim):
        return self.port_of_link(sim.link)

    def announce(self, sim, present):
        """The port appears in (or leaves) the serial device map as a converter's port does when
        its cable is plugged in (pulled out)."""
        value = "\\Device\\VCP_" + self.port_name(sim)
        command = ["reg", "add" if present else "delete", DEVICE_MAP, "/v", value, "/f"]
        command += ["/t", "REG_SZ", "/d", self.port_name(sim)] if present else []
        subprocess.run([self.args.wine] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=present)

    def port_options(self, ports):
        return []  # the station watches the device map

    # ---- the program

    def start(self, options):
        self._ask("intern off")
        line = " ".join('"%s"' % part for part in [self.file_name(self.args.app)] + options)
        if not self._ask("start " + line).get("started"):
            raise AssertionError("lumbra-station.exe did not start")

    # ---- what the windows show

    @staticmethod
    def _window(state, title):
        if title == REPORT_SUFFIX:
            return next((w for w in state.windows if w["title"].endswith(REPORT_SUFFIX)), None)
        return next((w for w in state.windows if w["title"] == title), None)

    @staticmethod
    def _by_id(window, control_id):
        for control in window["controls"] if window else []:
            if control["id"] == control_id and control["visible"]:
                return control
        return None

    def window(self, state, name):
        """The window a path names ("main", "confirm", "report"), or None when not shown."""
        return self._window(state, {"main": TITLE, "confirm": CONFIRM, "report": REPORT_SUFFIX}[name])

    def control(self, state, name):
        title, control_id = CONTROLS[name]
        control = self._by_id(self._window(state, title), control_id)
        return dict(control, exposed=True) if control else None

    def tiles(self, state):
        main = self._window(state, TITLE)
        tiles = []
        for control in main["controls"] if main else []:
            if control["class"] == TILE_CLASS and control["visible"]:
                port, shown, progress, result = tile_fields(control["text"])
                tiles.append({"port": port, "state": shown, "result": result, "progress": progress,
                              "rect": control["rect"], "focused": control["focused"], "accessible": control["text"],
                              "exposed": True})
        return sorted(tiles, key=lambda tile: (tile["rect"][1], tile["rect"][0]))

    def counters(self, state):
        """The counters' values by name; each counter's text names it ("Updated: 2")."""
        main = self._window(state, TITLE)
        values = {}
        for name, control_id in COUNTER_IDS.items():
            control = self._by_id(main, control_id)
            values[name] = control["text"].partition(": ")[2] if control else None
        return values

    def question_text(self, state):
        window = self._window(state, CONFIRM)
        texts = [c["text"] for c in window["controls"] if c["class"] == "Static"] if window else []
        return max(texts, key=len).replace("\r\n", "\n") if texts else None

    def report_lines(self, state):
        control = self._by_id(self._window(state, REPORT_SUFFIX), REPORT_TEXT_ID)
        return control["text"].split("\r\n") if control else None

    def read(self):
        return State(self._ask("dump"))


def make_front(args, work):
    extra = argparse.ArgumentParser()
    extra.add_argument("--wine", required=True)
    extra.add_argument("--probe", required=True)
    extra.add_argument("--ports", nargs=3, default=["com13", "com14", "com15"])
    known, _ = extra.parse_known_args()
    for name, value in vars(known).items():
        setattr(args, name, value)
    return StationWin32Front(args, work)
