#!/usr/bin/env python3
"""lumbra-update-cli.exe under wine updates the Linux build's lumbra-sim through a COM port.

The simulator runs on a pseudo-terminal; $WINEPREFIX/dosdevices/<port> links to it, so
the Windows program opens it as COMn. Runs: a complete update (exit 0, report lines in
CR LF text), a cancel by Ctrl-C (20, JSON lines ending in LF), a logger that never
answers (30 after the restarts) and a verify of a logger with one block changed (50). The
statuses are the Linux program's for the same runs. A converter whose FTDI device key gives
a latency timer of 16 ms is hinted once a run, one of 1 ms or without a key is not. Besides: --help in Windows words, and a
port name with letters outside the ANSI code page, given as the argument and in LUMBRA_PORT,
passed through to the failure line as UTF-8.

    cli_end_to_end.py --wine WINE --sim lumbra-sim --cli lumbra-update-cli.exe --port com5
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile

FAILURES = []

# An FTDI device of the driver's device keys, as the one behind the test's port.
FTDI_DEVICE = r"HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+LUMBRAE2EA"
LATENCY_HINT = ("The converter's latency timer is 16 ms; 1 ms makes the update faster: Device Manager, the port's "
                "Properties, Port Settings, Advanced, Latency Timer (msec).")


def check(condition, what, detail=""):
    if not condition:
        FAILURES.append(what)
        print("FAILED: " + what + ("\n" + detail if detail else ""), file=sys.stderr)


class Logger:
    """lumbra-sim with its port linked as a COM port of the wine prefix."""

    def __init__(self, sim, link, options):
        self.link = link
        self.process = subprocess.Popen([sim] + options, stdout=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(self.pty, link)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=30)
        os.remove(self.link)


def run_updater(wine, cli, args, on_line=None, env=None):
    """Runs the updater; on_line(process, line) sees every line of its standard output."""
    process = subprocess.Popen([wine, cli] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=env)
    out = b""
    for line in process.stdout:
        out += line
        if on_line:
            on_line(process, line)
    err = process.stderr.read()
    status = process.wait(timeout=300)
    return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def report_texts(out):
    return [line.split(" -> ", 1)[1] for line in out.split("\r\n") if " -> " in line]


def complete_update(args, link, port):
    logger = Logger(args.sim, link, ["--exit-after-update"])
    status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes"])
    logger.stop()
    texts = report_texts(out)
    check(status == 0, "a complete update exits with 0 (got %d)" % status, err)
    check(out.endswith("\r\n") and "\n" not in out.replace("\r\n", ""), "report lines end in CR LF", out[-200:])
    check(bool(texts) and texts[0] == 'Start at serial port "%s"' % port.upper(), "the first report line", out[:300])
    check(bool(texts) and texts[-1] == "Update Lumbra V1.16 succesfully completed.", "the last report line",
          out[-300:])
    check(logger.process.returncode == 0, "the simulated logger took the whole image")


def reg(wine, *arguments):
    done = subprocess.run([wine, "reg"] + list(arguments) + ["/f"], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit("reg %s failed (%d): %s%s" % (" ".join(arguments), done.returncode, done.stdout, done.stderr))


def latency_timer(args, link, port):
    parameters = FTDI_DEVICE + r"\0000\Device Parameters"
    try:
        for timer in (16, 1, None):
            if timer is None:
                reg(args.wine, "delete", FTDI_DEVICE)
            else:
                reg(args.wine, "add", parameters, "/v", "PortName", "/t", "REG_SZ", "/d", port.upper())
                reg(args.wine, "add", parameters, "/v", "LatencyTimer", "/t", "REG_DWORD", "/d", str(timer))
            logger = Logger(args.sim, link, ["--exit-after-update"])
            status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes"])
            logger.stop()
            texts = report_texts(out)
            hinted = [text for text in texts if "latency timer" in text]
            check(status == 0, "an update with a latency timer of %s exits with 0 (got %d)" % (timer, status), err)
            if timer == 16:
                check(texts[1:2] == [LATENCY_HINT] and hinted == [LATENCY_HINT],
                      "a timer of 16 ms is hinted once, after the start line", out[:600])
            else:
                check(not hinted and "latency" not in err, "a timer of %s gives no hint" % timer, out[:600])
    finally:
        subprocess.run([args.wine, "reg", "delete", FTDI_DEVICE, "/f"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)


def cancel(args, link, port):
    logger = Logger(args.sim, link, [])
    sent = []

    def interrupt_when_programming(process, line):
        if not sent and b"Update Lumbra" in line:
            process.send_signal(signal.SIGINT)  # wine turns it into the console's Ctrl-C
            sent.append(True)

    status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes", "--json"],
                                   interrupt_when_programming)
    logger.stop()
    check(status == 20, "a cancelled update exits with 20 (got %d)" % status, err)
    lines = out.split("\n")
    check(lines[-1] == "" and "\r" not in out, "JSON lines end in LF alone", repr(out[-200:]))
    records = []
    for line in lines[:-1]:
        try:
            records.append(json.loads(line))
        except ValueError:
            check(False, "every output line is JSON", line)
    reports = [r["text"] for r in records if r.get("type") == "report"]
    check(bool(reports) and reports[-1] == "Process cancelled!", "the cancel is reported", out[-300:])
    check(bool(records) and records[-1].get("type") == "summary" and records[-1].get("exitStatus") == 20,
          "the summary closes the output")
    check("Notice: Process cancelled!" in err, "the cancel notice on standard error", err[-300:])


def no_answer(args, link, port):
    logger = Logger(args.sim, link, ["--drop-prob", "1"])
    status, out, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes", "--max-restarts", "1"])
    logger.stop()
    check(status == 30, "a logger that never answers ends with 30 (got %d)" % status, err)
    check("given up after 1 restarts (failure code 30)" in err, "the restart is given up", err[-300:])
    check(report_texts(out).count('Start at serial port "%s"' % port.upper()) == 2, "one restart", out[-500:])


def help_in_windows_words(args, link, port):
    status, out, err = run_updater(args.wine, args.cli, ["--help"])
    check(status == 0, "--help exits with 0 (got %d)" % status, err)
    check("COM3" in out and "Ctrl+C" in out and "closing the console window" in out,
          "--help names COM3, Ctrl+C and closing the console", out)
    for linux_word in ("/dev/", "ttyUSB", "SIGTERM", "SIGHUP", "SIGINT"):
        check(linux_word not in out, "--help does not name " + linux_word, out)


def unicode_port_name(args, link, port):
    name = "Z\u00fcrich-\u03a9"
    by_argument = ["--port", name]
    by_environment = dict(os.environ, LUMBRA_PORT=name)
    for given, env in ((by_argument, None), ([], by_environment)):
        status, out, err = run_updater(args.wine, args.cli, given + ["--yes", "--max-restarts", "0"], env=env)
        check(status == 10, "a port that does not exist ends with 10 (got %d)" % status, err)
        check('Notice: Aborted because serial port "%s" is not ready!' % name in err,
              "the port's name reaches the failure line unchanged", err)
        check("lumbra-update-cli: %s: no such device (CreateFileW: " % name in err, "the reason follows", err)


def verify_altered_block(args, link, port):
    with tempfile.TemporaryDirectory() as folder:
        state = os.path.join(folder, "memory.state")
        logger = Logger(args.sim, link, ["--exit-after-update", "--state", state])
        status, _, err = run_updater(args.wine, args.cli, ["--port", port.upper(), "--yes"])
        logger.stop()
        check(status == 0, "the update before the verify exits with 0 (got %d)" % status, err)
        logger = Logger(args.sim, link, ["--state", state, "--alter-block", "0x0150"])
        status, out, err = run_updater(args.wine, args.cli, ["verify", "--port", port.upper()])
        logger.stop()
    texts = report_texts(out)
    check(status == 50, "a verify that finds a changed block exits with 50 (got %d)" % status, err)
    check("Block 0x0150 at 0x05400 differs from the image" in texts, "the changed block is named", out[-800:])
    check(bool(texts) and texts[-1] == "The logger's memory differs from the image: an update will mend it.",
          "the last report line", out[-300:])


def wine_prefix(sim, script):
    """The prepared wine prefix; ends the script when it or the simulator is missing."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        sys.exit("%s: WINEPREFIX must name a prepared wine prefix" % script)
    if not os.access(sim, os.X_OK):
        sys.exit("%s: no simulator at %s (build lumbra-sim in build/ first)" % (script, sim))
    return prefix


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--port", default="com5")
    args = parser.parse_args()
    link = os.path.join(wine_prefix(args.sim, "cli_end_to_end.py"), "dosdevices", args.port.lower())
    for run in (help_in_windows_words, unicode_port_name, complete_update, latency_timer, cancel, no_answer,
                verify_altered_block):
        print("--", run.__name__, flush=True)
        run(args, link, args.port)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
