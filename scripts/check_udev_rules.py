#!/usr/bin/env python3
"""Parses udev rule files the way udev reads them: every rule is a comma-separated list of
KEY{attr}OP"value" items with known keys and operators, GOTO targets have a LABEL.
Then checks what the converters' rule must do: it skips removals and devices other than
ttys before any converter line, and each converter line (a USB vendor:product pair) grants
the seat's user access and tells ModemManager to leave the port alone.
With --maintainer-scripts, each script must name the rule's converters (converters="...")
and trigger only their ports, never every tty.
Exits 1 with the file and line of the first fault."""
import argparse
import re

KEYS = {"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "KERNELS", "DRIVER", "DRIVERS", "ATTR", "ATTRS",
        "ENV", "TAG", "TAGS", "GOTO", "LABEL", "MODE", "GROUP", "OWNER", "SYMLINK", "RUN", "DEVPATH"}
ITEM = re.compile(r'\s*([A-Z_]+)(\{[^}]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$)')
HEX_ID = re.compile(r"[0-9a-f]{4}")
# What every converter line must assign, as (key, attribute, operator, value).
CONVERTER_ASSIGNS = [("TAG", "", "+=", "uaccess"), ("ENV", "{ID_MM_DEVICE_IGNORE}", "=", "1")]
# The guards that must come before the first converter line.
GUARDS = [("ACTION", "", "==", "remove"), ("SUBSYSTEM", "", "!=", "tty")]


def parse(path):
    """The rules of path as (line number, [(key, attr, op, value)])."""
    rules = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            items, pos = [], 0
            while pos < len(text):
                match = ITEM.match(text, pos)
                if not match or match.group(1) not in KEYS:
                    raise SystemExit(f"{path}:{number}: cannot parse: {text[pos:]}")
                items.append((match.group(1), match.group(2) or "", match.group(3), match.group(4)))
                pos = match.end()
            rules.append((number, items))
    return rules


def check_gotos(path, rules):
    labels = {value for _, items in rules for key, _, _, value in items if key == "LABEL"}
    for number, items in rules:
        for key, _, _, value in items:
            if key == "GOTO" and value not in labels:
                raise SystemExit(f"{path}:{number}: GOTO {value} has no LABEL")


def converter_ids(path, number, items):
    """The (vendor, product) a rule matches, or None for a rule that names no converter."""
    found = {attr: value for key, attr, op, value in items if key == "ATTRS" and op == "=="}
    vendor, product = found.get("{idVendor}"), found.get("{idProduct}")
    if vendor is None and product is None:
        return None
    if vendor is None or product is None or not HEX_ID.fullmatch(vendor) or not HEX_ID.fullmatch(product):
        raise SystemExit(f"{path}:{number}: a converter needs both idVendor and idProduct as 4 hex digits")
    return vendor, product


def check_converters(path, rules):
    """The converters the rule names, in order; faults end the check."""
    converters, guards = [], []
    for number, items in rules:
        ids = converter_ids(path, number, items)
        if ids is None:
            guards += [(key, attr, op, value) for key, attr, op, value in items if key != "GOTO"]
            continue
        for guard in GUARDS:
            if guard not in guards:
                raise SystemExit(f"{path}:{number}: no {guard[0]}{guard[2]}\"{guard[3]}\" guard before the converters")
        for assign in CONVERTER_ASSIGNS:
            if assign not in items:
                raise SystemExit(f"{path}:{number}: the converter {ids[0]}:{ids[1]} lacks "
                                 f"{assign[0]}{assign[1]}{assign[2]}\"{assign[3]}\"")
        if ids in converters:
            raise SystemExit(f"{path}:{number}: the converter {ids[0]}:{ids[1]} is named twice")
        converters.append(ids)
    if not converters:
        raise SystemExit(f"{path}: names no converter")
    return converters


def commands(text):
    """The script's lines with their continuations joined, as (line number, text)."""
    joined, start, pending = [], 0, ""
    for number, line in enumerate(text.splitlines(), 1):
        if not pending:
            start = number
        pending += line.rstrip("\\").strip() + " "
        if not line.endswith("\\"):
            joined.append((start, pending.strip()))
            pending = ""
    return joined


def check_script(path, converters):
    with open(path, encoding="utf-8") as script:
        lines = commands(script.read())
    named = [re.fullmatch(r'converters="([^"]*)"', text) for _, text in lines]
    named = [match.group(1).split() for match in named if match]
    expected = sorted(f"{vendor}:{product}" for vendor, product in converters)
    if len(named) != 1 or sorted(named[0]) != expected:
        raise SystemExit(f"{path}: converters=\"...\" must name the rule's converters: {' '.join(expected)}")
    triggers = [(number, text) for number, text in lines if re.search(r"\budevadm\s+trigger\b", text)]
    if not triggers:
        raise SystemExit(f"{path}: triggers no converter")
    for number, text in triggers:
        if "--parent-match" not in text and "--attr-match=idVendor" not in text:
            raise SystemExit(f"{path}:{number}: triggers more than the rule's converters: {text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rules", nargs="+")
    parser.add_argument("--maintainer-scripts", nargs="*", default=[])
    args = parser.parse_args()
    converters = []
    for rule_file in args.rules:
        rules = parse(rule_file)
        check_gotos(rule_file, rules)
        converters += check_converters(rule_file, rules)
        print(f"parses: {rule_file}")
    for script in args.maintainer_scripts:
        check_script(script, converters)
        print(f"triggers only the converters: {script}")


main()
