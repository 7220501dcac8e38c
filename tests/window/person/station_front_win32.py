"""The station window lumbra-station.exe under wine, behind the station paths' front: started
and read by window_probe.exe, which only reads; keys and clicks go through the X server
(screen.py). Controls are found by their identifiers (window/win32/CommandIds.h), tiles by
their window class; a tile's window text is the line accessibility tools read:
"PORT: state[, N %][, result]"."""
import os
import subprocess

from fronts import Win32Front

TITLE = "Lumbra Station"
DEVICE_MAP = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"

# window/win32/CommandIds.h: StationControlId.
CONTROL_IDS = {"update": 300, "verify": 301, "file": 302, "start": 304, "stop": 305, "log": 306, "status": 307}
COUNTER_IDS = {"Updated": 308, "Failed": 309, "Verified": 310, "Differs": 311, "Yield": 312, "Average time": 313}
REPORT_TEXT_ID = 315
TILE_CLASS = "LumbraStationTile"
# The "Confirm" question's buttons (IDYES, IDNO), a message box's OK (IDOK) and the report's
# Close (IDCANCEL).
ANSWER_IDS = {"yes": 6, "no": 7, "ok": 1, "close": 2}


def tile_fields(text):
    """(port, state, the rest) of a tile's accessible line."""
    port, _, rest = text.partition(": ")
    state, _, rest = rest.partition(", ")
    return port, state, rest


class StationWin32Front(Win32Front):
    """The main window's front (its probe, the program's end, file and port names) on the
    station window's controls."""

    name = "win32"

    def __init__(self, args):
        super().__init__(args, None)

    def link_path(self, port):
        """Where a simulator's pseudo-terminal is linked so that the program opens it as port."""
        return os.path.join(os.environ["WINEPREFIX"], "dosdevices", port.lower())

    def port_name(self, port):
        return port.upper()

    def plug(self, port, present=True):
        """The port appears in (or leaves) the system's serial device map as a converter's port
        does when its cable is plugged in (pulled out); the station watches the map. (Under wine
        the station does not find a port given by --port whose link was made after wine
        started.)"""
        command = ["reg", "add" if present else "delete", DEVICE_MAP, "/v", "\\Device\\VCP_" + port.upper(), "/f"]
        command += ["/t", "REG_SZ", "/d", port.upper()] if present else []
        subprocess.run([self.args.wine] + command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=present)

    def start(self, options):
        self._ask("intern off")
        line = " ".join('"%s"' % part for part in [self.file_name(self.args.app)] + options)
        if not self._ask("start " + line).get("started"):
            raise AssertionError("lumbra-station.exe did not start")

    def read(self):
        return self._ask("dump").get("windows", [])

    # ---- what the windows show

    @staticmethod
    def window(windows, title):
        return next((w for w in windows if w["title"] == title), None)

    @staticmethod
    def _by_id(window, control_id):
        for control in window["controls"] if window else []:
            if control["id"] == control_id and control["visible"]:
                return control
        return None

    def control(self, windows, name):
        """A control of the station window by its name in CONTROL_IDS."""
        return self._by_id(self.window(windows, TITLE), CONTROL_IDS[name])

    def checked(self, windows, name):
        control = self.control(windows, name)
        return bool(control and control.get("checked"))

    def counters(self, windows):
        """{"Updated": "2", ...} as the counters read ("Updated: 2")."""
        main = self.window(windows, TITLE)
        shown = {}
        for name, control_id in COUNTER_IDS.items():
            control = self._by_id(main, control_id)
            if control:
                label, _, value = control["text"].partition(": ")
                shown[label] = value
        return shown

    def tiles(self, windows):
        """The visible tiles in the grid's order (row by row), each a control with its text."""
        main = self.window(windows, TITLE)
        tiles = [c for c in main["controls"] if c["class"] == TILE_CLASS and c["visible"]] if main else []
        return sorted(tiles, key=lambda c: (c["rect"][1], c["rect"][0]))

    def tile(self, windows, port):
        return next((t for t in self.tiles(windows) if tile_fields(t["text"])[0] == port), None)

    def answer(self, windows, title, answer):
        """A button of a message box (title "Confirm" or the program's) by its answer."""
        return self._by_id(self.window(windows, title), ANSWER_IDS[answer])

    def message_text(self, windows, title):
        window = self.window(windows, title)
        texts = [c["text"] for c in window["controls"] if c["class"] == "Static"] if window else []
        return max(texts, key=len).replace("\r\n", "\n") if texts else None

    def report_text(self, windows, title):
        control = self._by_id(self.window(windows, title), REPORT_TEXT_ID)
        return control["text"].replace("\r\n", "\n") if control else None
