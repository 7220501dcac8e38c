"""The station window on Qt (lumbra-station) for station_paths.py: started with the widget
probe plugin loaded, which reads back what the windows show (it only reads)."""
import os

from fronts import QtFront

TITLE = "Lumbra Station"
CONFIRM = "Confirm"
REPORT_SUFFIX = " \u2014 report"

# The counters' captions as the window writes them, by the names the paths use.
COUNTERS = {"updated": "Updated", "failed": "Failed", "verified": "Verified", "differs": "Differs",
            "yield": "Yield", "average": "Average time"}


def _inside(rect, outer):
    return outer[0] <= rect[0] and outer[1] <= rect[1] and rect[2] <= outer[2] and rect[3] <= outer[3]


class StationQtFront:
    CONTROLS = {
        "update": (TITLE, "modeUpdate"),
        "verify": (TITLE, "modeVerify"),
        "start": (TITLE, "btnStart"),
        "stop": (TITLE, "btnStop"),
        "open_log": (TITLE, "btnOpenLog"),
        "status": (TITLE, "lblStatus"),
        "warning": (TITLE, "lblWarning"),
        "yes": (CONFIRM, {"class": "QPushButton", "text": "Yes"}),
        "no": (CONFIRM, {"class": "QPushButton", "text": "No"}),
        "report_close": (REPORT_SUFFIX, {"class": "QPushButton", "text": "Close"}),
    }

    def __init__(self, args, work):
        self.app = QtFront(args, work)

    def link(self, logger, link):
        return link

    def port_of_link(self, link):
        return link

    def port_name(self, sim):
        return sim.link or sim.pty

    def announce(self, sim, present):
        pass  # a link that appears is a port that appears

    def port_options(self, ports):
        return [item for port in ports for item in ("--port", port)]

    def file_name(self, path):
        return os.path.abspath(path)

    def start(self, options):
        self.app.start(False, options)

    def read(self):
        return self.app.read()

    def wait_exit(self, timeout):
        return self.app.wait_exit(timeout)

    def finish(self):
        self.app.finish()

    def close(self):
        pass

    @staticmethod
    def _window(state, title):
        if title == REPORT_SUFFIX:
            return next((w for w in state.windows if w["title"].endswith(REPORT_SUFFIX)), None)
        return next((w for w in state.windows if w["title"] == title), None)

    def control(self, state, name):
        title, wanted = self.CONTROLS[name]
        window = self._window(state, title)
        if not window:
            return None
        if isinstance(wanted, str):
            wanted = {"id": wanted}
        for control in window["controls"]:
            if all(control.get(k) == v for k, v in wanted.items()) and control["visible"]:
                return dict(control, exposed=window["exposed"])
        return None

    def main_window(self, state):
        return self._window(state, TITLE)

    def tiles(self, state):
        """The tiles in reading order: port, state, result, progress, the accessible name,
        where it is on the screen and whether it has the focus."""
        window = self._window(state, TITLE)
        if not window:
            return []
        controls = [c for c in window["controls"] if c["visible"]]
        tiles = []
        for frame in (c for c in controls if c["id"] == "tile"):
            parts = {c["id"]: c["text"] for c in controls if c["id"].startswith("tile") and c is not frame and
                     _inside(c["rect"], frame["rect"])}
            tiles.append({"port": parts.get("tilePort"), "state": parts.get("tileState"),
                          "result": parts.get("tileResult"), "progress": int(parts.get("tileProgress") or 0),
                          "accessible": frame.get("accessible"), "rect": frame["rect"],
                          "focused": frame["focused"], "exposed": window["exposed"]})
        return sorted(tiles, key=lambda tile: (tile["rect"][1], tile["rect"][0]))

    def counters(self, state):
        """The counters' texts by name; each must carry its accessible name ("Updated: 2")."""
        window = self._window(state, TITLE)
        values = {}
        for name, caption in COUNTERS.items():
            label = next(c for c in window["controls"] if c["id"] == "count" + caption.replace(" ", ""))
            if label.get("accessible") != "%s: %s" % (caption, label["text"]):
                raise AssertionError("the counter %s is named %r for the screen reader" % (label["text"],
                                                                                          label.get("accessible")))
            values[name] = label["text"]
        return values

    def question_text(self, state):
        window = self._window(state, CONFIRM)
        texts = [c["text"] for c in window["controls"] if c["class"] == "QLabel"] if window else []
        return max(texts, key=len) if texts else None

    def report_lines(self, state):
        window = self._window(state, REPORT_SUFFIX)
        memo = next((c for c in window["controls"] if c["id"] == "reportLines"), None) if window else None
        return memo["text"].split("\n") if memo else None

    def window(self, state, name):
        """The window a path names ("main", "confirm", "report"), or None when not shown."""
        return self._window(state, {"main": TITLE, "confirm": CONFIRM, "report": REPORT_SUFFIX}[name])


def make_front(args, work):
    return StationQtFront(args, work)
