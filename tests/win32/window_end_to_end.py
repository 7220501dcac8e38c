#!/usr/bin/env python3
"""lumbra-update.exe under wine, driven by win32_window_tests.exe, one scenario at a time.

The scenarios that update run against the Linux build's lumbra-sim, linked into the wine
prefix as a COM port; the screenshots and the simulator's traces go to --shots. Needs an X
display (DISPLAY).

    window_end_to_end.py --wine WINE --sim lumbra-sim --driver win32_window_tests.exe \
                         --app lumbra-update.exe --shots DIR --image FILE.hex [--port com6]
"""
import argparse
import os
import subprocess
import sys

from cli_end_to_end import Logger

# (test, simulator options or None for no logger)
SCENARIOS = [
    ("NativeWindow.CarriesItsIconVersionAndManifest", None),
    ("NativeWindow.LooksAsDesignedInInternalModeWithOverviewAndDockedReport", None),
    ("NativeWindow.UpdatesTheLoggerAndTellsSo", ["--exit-after-update"]),
    ("NativeWindow.UpdatesFromAnImageFileChosenInTheOpenDialog", ["--exit-after-update"]),
    # Paced to the line's speed, so that the run lasts while the test looks at it.
    ("NativeWindow.AsksBeforeClosingDuringARunAndCancels", ["--pace"]),
    ("NativeWindow.ReportsAPortThatIsNotThere", None),
]
MISSING_PORT = "COM9"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_scenario(args, link, test, sim_options):
    env = dict(os.environ)
    env["LUMBRA_APP"] = windows_path(args.app)
    env["LUMBRA_SHOTS"] = windows_path(args.shots)
    env["LUMBRA_MISSING_PORT"] = MISSING_PORT
    env["LUMBRA_IMAGE_FILE"] = windows_path(args.image)
    env.pop("LUMBRA_PORT", None)
    logger = None
    if sim_options is not None:
        logger = Logger(args.sim, link, sim_options + ["--trace", os.path.join(args.shots, test.split(".")[-1] + ".trace")])
        env["LUMBRA_PORT"] = args.port.upper()
    try:
        status = subprocess.call([args.wine, args.driver, "--gtest_filter=" + test, "--gtest_brief=1"], env=env,
                                 stdin=subprocess.DEVNULL, timeout=900)
    finally:
        if logger:
            logger.stop()
    failures = [] if status == 0 else ["%s (status %d)" % (test, status)]
    if logger and "--exit-after-update" in sim_options and logger.process.returncode != 0:
        failures.append("%s: the simulated logger did not take the whole image" % test)
    return failures


def main():
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--sim", "--driver", "--app", "--shots", "--image"):
        parser.add_argument(option, required=True)
    parser.add_argument("--port", default="com6")
    args = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        sys.exit("window_end_to_end.py: WINEPREFIX must name a prepared wine prefix")
    if not os.environ.get("DISPLAY"):
        sys.exit("window_end_to_end.py: the window needs an X display (DISPLAY)")
    if not os.access(args.sim, os.X_OK):
        sys.exit("window_end_to_end.py: no simulator at %s (build lumbra-sim in build/ first)" % args.sim)
    os.makedirs(args.shots, exist_ok=True)
    link = os.path.join(prefix, "dosdevices", args.port.lower())
    missing = os.path.join(prefix, "dosdevices", MISSING_PORT.lower())
    if os.path.lexists(missing):
        os.remove(missing)
    failures = []
    for test, sim_options in SCENARIOS:
        print("--", test, flush=True)
        failures += run_scenario(args, link, test, sim_options)
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    shots = sorted(os.listdir(args.shots))
    print("screenshots in %s: %s" % (args.shots, ", ".join(shots)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
