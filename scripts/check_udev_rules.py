#!/usr/bin/env python3
"""Parses udev rule files the way udev reads them: every rule is a comma-separated list of
KEY{attr}OP"value" items with known keys and operators, GOTO targets have a LABEL.
Exits 1 with the file and line of the first fault."""
import re
import sys

KEYS = {"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "KERNELS", "DRIVER", "DRIVERS", "ATTR", "ATTRS",
        "ENV", "TAG", "TAGS", "GOTO", "LABEL", "MODE", "GROUP", "OWNER", "SYMLINK", "RUN", "DEVPATH"}
ITEM = re.compile(r'\s*([A-Z_]+)(\{[^}]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$)')


def check(path):
    labels, gotos = set(), []
    with open(path, encoding="utf-8") as rules:
        for number, line in enumerate(rules, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            pos = 0
            while pos < len(text):
                match = ITEM.match(text, pos)
                if not match or match.group(1) not in KEYS:
                    raise SystemExit(f"{path}:{number}: cannot parse: {text[pos:]}")
                key, value = match.group(1), match.group(4)
                if key == "LABEL":
                    labels.add(value)
                if key == "GOTO":
                    gotos.append((number, value))
                pos = match.end()
    for number, target in gotos:
        if target not in labels:
            raise SystemExit(f"{path}:{number}: GOTO {target} has no LABEL")
    print(f"parses: {path}")


for rule_file in sys.argv[1:]:
    check(rule_file)
