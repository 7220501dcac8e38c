"""The two windows under test, each behind the same small driver: start the real program,
read back what its windows show (a probe that only reads), and map the user paths' abstract
controls to this window's own controls. Clicks and keys never go through a driver: the
runner sends them through the X server (screen.py) at the places the driver reports."""
import json
import os
import signal
import socket
import subprocess
import tempfile

APP_TITLE = "Lumbra Firmware Update"


class Simulator:
    """lumbra-sim on a pseudo-terminal; port is the name the window opens (a COM port links to
    it under wine). completed tells whether it ended by itself after a whole update."""

    def __init__(self, sim, options, trace, link=None):
        self.process = subprocess.Popen([sim, "--trace", trace] + options, stdout=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        self.trace = trace
        self.link = link
        if link:
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(self.pty, link)
        self.completed = False

    def stop(self):
        self.completed = self.process.poll() == 0
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=30)
        if self.link and os.path.lexists(self.link):
            os.remove(self.link)

    def requests(self):
        with open(self.trace) as lines:
            return sum(1 for line in lines if line.strip())


class State:
    """One reading of the program's visible windows."""

    def __init__(self, raw):
        self.windows = raw.get("windows", [])
        self.clipboard = raw.get("clipboard", "")
        self.menu_height = raw.get("menuHeight", 0)

    def window(self, title):
        for window in self.windows:
            if window["title"] == title or (title == APP_TITLE and window["title"].startswith(APP_TITLE)):
                return window
        return None

    def titles(self):
        return sorted(window["title"] for window in self.windows)


def _matches(control, wanted):
    return all(control.get(key) == value for key, value in wanted.items())


class Front:
    """What both drivers share: controls are (window title, properties to match)."""

    CONTROLS = {}
    MEMO_CLASSES = ()
    LABEL_CLASSES = ()
    HAS_COMPLETER = False  # the open-file dialog lists completions while a name is typed

    def completer(self, state):
        return None

    def control(self, state, name):
        title, wanted = self.CONTROLS[name]
        for window in state.windows:
            if window is not state.window(title) and window["title"] != title:
                continue
            for control in window["controls"]:
                if _matches(control, wanted) and control["visible"]:
                    return dict(control, exposed=window.get("exposed", True))
        return None

    def memo_text(self, state, title):
        window = state.window(title)
        for control in window["controls"] if window else []:
            if control["class"] in self.MEMO_CLASSES:
                return control["text"].replace("\r\n", "\n")
        return None

    def question_text(self, state):
        window = state.window("Confirm")
        texts = [c["text"] for c in window["controls"] if c["class"] in self.LABEL_CLASSES] if window else []
        return max(texts, key=len).replace("\r\n", "\n") if texts else None


class QtFront(Front):
    """lumbra-update (Qt) with the widget probe plugin loaded."""

    CONTROLS = {
        "update": (APP_TITLE, {"id": "btnProg"}),
        "file": (APP_TITLE, {"id": "btnFile"}),
        "close": (APP_TITLE, {"id": "btnClose"}),
        "cancel": (APP_TITLE, {"id": "btnCancel"}),
        "info_only": (APP_TITLE, {"id": "chkReadInfoOnly"}),
        "port": (APP_TITLE, {"id": "cbxPort"}),
        "label": (APP_TITLE, {"id": "Label1"}),
        "status": (APP_TITLE, {"id": "StatusBar1Text"}),
        "progress": (APP_TITLE, {"id": "ProgressBar1"}),
        "menu_info": (APP_TITLE, {"class": "QAction", "text": "Info v2021-11-02"}),
        "menu_file_version": ("", {"class": "QAction", "text": "File version"}),
        "yes": ("Confirm", {"class": "QPushButton", "text": "Yes"}),
        "no": ("Confirm", {"class": "QPushButton", "text": "No"}),
        "notice_ok": ("Information", {"class": "QPushButton", "text": "OK"}),
        "overview_ok": ("Overview", {"class": "QPushButton", "text": "OK"}),
        "overview_list": ("Overview", {"id": "ListView1"}),
        "open_name": ("Open", {"id": "fileNameEdit"}),
        "report": ("Report", {"id": "Memo1"}),
        "report_copy": ("", {"class": "QAction", "text": "Copy"}),
    }
    MEMO_CLASSES = ("QPlainTextEdit", "QTextEdit")
    LABEL_CLASSES = ("QLabel",)
    HAS_COMPLETER = True

    def completer(self, state):
        return next((w for w in state.windows if w["class"] == "QListView" and not w["title"]), None)

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.process = None
        self.socket = None

    def port_name(self, sim):
        return sim.pty

    def start(self, internal, options):
        config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(config, "Tarnwick"), exist_ok=True)
        settings = os.path.join(config, "Tarnwick", "Kest.conf")
        with open(settings, "w") as out:
            out.write("intern=%s\n" % self.args.access_code if internal else "")
        probe = os.path.join(self.work, "probe.socket")
        env = dict(os.environ, XDG_CONFIG_HOME=config, QT_PLUGIN_PATH=self.args.plugins,
                   QT_QPA_GENERIC_PLUGINS="lumbraprobe:" + probe, QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([self.args.app] + options, env=env, stdin=subprocess.DEVNULL)
        self.socket = None
        self._probe_path = probe

    def _connect(self):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.connect(self._probe_path)
        client.settimeout(30)
        return client, client.makefile("r")

    def read(self):
        if self.process.poll() is not None:
            return State({})
        if not self.socket:
            try:
                self.socket = self._connect()
            except OSError:
                return State({})
        self.socket[0].sendall(b"dump\n")
        return State(json.loads(self.socket[1].readline()))

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def finish(self):
        if self.socket:
            self.socket[0].close()
            self.socket = None
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        pass

    def file_name(self, path):
        return os.path.abspath(path)


class Win32Front(Front):
    """lumbra-update.exe under wine, started and read by window_probe.exe."""

    # The main window's command identifiers (window/win32/CommandIds.h) and the dialog items.
    CONTROLS = {
        "update": (APP_TITLE, {"id": 101}),
        "file": (APP_TITLE, {"id": 102}),
        "close": (APP_TITLE, {"id": 103}),
        "cancel": (APP_TITLE, {"id": 104}),
        "info_only": (APP_TITLE, {"id": 105}),
        "port": (APP_TITLE, {"id": 100}),
        "label": (APP_TITLE, {"class": "Static", "text": "Comport:"}),
        "status": (APP_TITLE, {"id": 106}),
        "progress": (APP_TITLE, {"class": "msctls_progress32"}),
        "yes": ("Confirm", {"id": 6, "class": "Button"}),
        "no": ("Confirm", {"id": 7, "class": "Button"}),
        "notice_ok": ("Information", {"id": 1, "class": "Button"}),
        "overview_ok": ("Overview", {"id": 1, "class": "Button"}),
        "overview_list": ("Overview", {"class": "SysListView32"}),
        "open_name": ("Open", {"class": "Edit"}),
        "report": ("Report", {"class": "Edit"}),
    }
    # Menus are drawn, not made of controls, and another process cannot read their items under
    # wine: the items are found by the menus' design. The menu bar holds "Info v2021-11-02"
    # alone; its menu lists Firmware, File version, a separator and Exit; the report's context
    # menu Copy and Save as... (rows counted from 0, each a menu line high).
    MENU_ITEMS = {"menu_info": ("bar", 0), "menu_file_version": ("popup", 1), "report_copy": ("popup", 0)}
    POPUP_BORDER = 3
    MEMO_CLASSES = ("Edit",)
    LABEL_CLASSES = ("Static",)

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.probe = subprocess.Popen([args.wine, args.probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True)

    def _ask(self, request):
        self.probe.stdin.write(request + "\n")
        self.probe.stdin.flush()
        return json.loads(self.probe.stdout.readline())

    def control(self, state, name):
        if name not in self.MENU_ITEMS:
            return super().control(state, name)
        where, row = self.MENU_ITEMS[name]
        height = state.menu_height
        if where == "bar":
            main = state.window(APP_TITLE)
            if not main or not height:
                return None
            left, top = main["client"][0], main["client"][1] - height
            rect = [left, top, left + 2 * height, top + height]
        else:
            popup = next((w for w in state.windows if w["class"] == "#32768"), None)
            if not popup or not height:
                return None
            left, top = popup["rect"][0] + self.POPUP_BORDER, popup["rect"][1] + self.POPUP_BORDER + row * height
            rect = [left, top, popup["rect"][2] - self.POPUP_BORDER, top + height]
        return {"id": name, "class": "MenuItem", "text": "", "rect": rect, "visible": True, "enabled": True,
                "focused": False, "exposed": True}

    def port_name(self, sim):
        return self.args.port.upper()

    def start(self, internal, options):
        self._ask("intern " + (self.args.access_code if internal else "off"))
        line = " ".join('"%s"' % part for part in [self.file_name(self.args.app)] + options)
        if not self._ask("start " + line).get("started"):
            raise AssertionError("lumbra-update.exe did not start")

    def read(self):
        return State(self._ask("dump"))

    def wait_exit(self, timeout):
        return self._ask("wait %d" % int(timeout * 1000)).get("exit")

    def finish(self):
        self._ask("end")

    def close(self):
        self.probe.stdin.close()  # the probe ends the program if it still runs
        self.probe.wait(timeout=60)

    def file_name(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_front(args):
    work = tempfile.mkdtemp(prefix="lumbra-person.")
    return (QtFront if args.front == "qt" else Win32Front)(args, work), work
