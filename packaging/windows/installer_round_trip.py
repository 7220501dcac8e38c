#!/usr/bin/env python3
"""The installer under wine: a silent install puts the programs, the Start-menu entries and
the uninstaller's entry under HKCU in place; a silent uninstall removes them again.

    installer_round_trip.py --wine WINE --setup lumbra-update-<version>-setup.exe
"""
import argparse
import glob
import os
import subprocess
import sys
import time

NAME = "Lumbra Firmware Update"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LumbraFirmwareUpdate"
STATION = "Lumbra Station"
FILES = ["lumbra-update.exe", "lumbra-update-cli.exe", "lumbra-station.exe", "README.txt", "Uninstall.exe"]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED: " + what, file=sys.stderr)


def registered(wine):
    return subprocess.run([wine, "reg", "query", UNINSTALL_KEY, "/v", "DisplayName"], capture_output=True).returncode == 0


def user_folders(prefix, *parts):
    return glob.glob(os.path.join(prefix, "drive_c", "users", "*", *parts))


def check_readme(path):
    """The Windows readme as Notepad shows it: plain ASCII, CR LF line ends, Windows terms."""
    with open(path, "rb") as f:
        text = f.read()
    check(text.isascii(), "README.txt is plain ASCII")
    check(text.endswith(b"\r\n") and b"\n" not in text.replace(b"\r\n", b""), "README.txt ends its lines in CR LF")
    check(b"@" not in text, "README.txt has its version filled in")
    for term in (b"COM5", b"Ctrl+C", b"HKEY_CURRENT_USER\\Software\\Tarnwick\\Kest", b"Uninstall", b"report:FILE",
                 b"station"):
        check(term in text, "README.txt speaks of " + term.decode())
    check(b"/dev/" not in text and b"SIGTERM" not in text, "README.txt names no Linux device or signal")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--setup", required=True)
    args = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "drive_c")):
        sys.exit("installer_round_trip.py: WINEPREFIX must name a prepared wine prefix")

    check(subprocess.run([args.wine, args.setup, "/S"]).returncode == 0, "the silent install succeeds")
    folders = user_folders(prefix, "AppData", "Local", "Programs", NAME)
    check(len(folders) == 1, "installed for the user under AppData\\Local\\Programs")
    menu = user_folders(prefix, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", NAME)
    check(len(menu) == 1 and os.path.isfile(os.path.join(menu[0], NAME + ".lnk")), "the window's Start-menu entry")
    check(len(menu) == 1 and os.path.isfile(os.path.join(menu[0], NAME + " (command line).lnk")),
          "the command line's Start-menu entry")
    check(len(menu) == 1 and os.path.isfile(os.path.join(menu[0], STATION + ".lnk")),
          "the station window's Start-menu entry")
    check(registered(args.wine), "the uninstaller's entry under HKCU")
    if FAILURES or not folders:
        sys.exit(1)
    folder = folders[0]
    for name in FILES:
        check(os.path.isfile(os.path.join(folder, name)), name + " installed")
    check_readme(os.path.join(folder, "README.txt"))
    check(subprocess.run([args.wine, os.path.join(folder, "lumbra-update-cli.exe"), "--help"],
                         capture_output=True).returncode == 0, "the installed program runs")

    # The uninstaller copies itself to a temporary folder and returns at once; its copy
    # removes the folder.
    check(subprocess.run([args.wine, os.path.join(folder, "Uninstall.exe"), "/S"]).returncode == 0,
          "the silent uninstall starts")
    deadline = time.monotonic() + 60
    while os.path.exists(folder) and time.monotonic() < deadline:
        time.sleep(0.5)
    check(not os.path.exists(folder), "the program's folder is removed")
    check(not menu or not os.path.exists(menu[0]), "the Start-menu entry is removed")
    check(not registered(args.wine), "the uninstaller's entry is removed")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
