#!/usr/bin/env python3
"""Fails when a source file includes against the allowed directions between areas.

Areas are layered in this order; an area may include any header of an area below it, and of an
area above it only the service header ("<area>/services.h"): an area's state block is read and
written by that area alone, others call the operations its services.h names. Known exceptions, waiting to be untangled, are listed in
scripts/include_exceptions.txt as "<file> <header>"; the check also fails on a listed exception
that no longer occurs, so the list only shrinks.
"""
import pathlib
import re
import sys

ORDER = ["platform", "core", "config", "control", "sources", "database", "logproc",
         "report_parts", "report_pages", "webui"]
RANK = {area: n for n, area in enumerate(ORDER)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([a-z_0-9]+\.h)"', re.M)


def allowed(area, target, header):
    if target == area or RANK.get(target, -1) < RANK[area]:
        return True
    if RANK[area] == 0:  # the platform layer stands alone
        return False
    return header == "services.h"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    exceptions_file = root / "scripts" / "include_exceptions.txt"
    listed = set()
    for line in exceptions_file.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            listed.add(tuple(line.split()))
    found = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        area = path.relative_to(src).parts[0]
        if area not in RANK:
            continue
        for target, header in INCLUDE.findall(path.read_text(errors="replace")):
            if target in RANK and not allowed(area, target, header):
                found.add((str(path.relative_to(root)), f"{target}/{header}"))
    new = sorted(found - listed)
    stale = sorted(listed - found)
    for file, header in new:
        print(f"{file}: includes {header} against the layering (use its services.h)")
    for file, header in stale:
        print(f"scripts/include_exceptions.txt: '{file} {header}' no longer occurs; remove it")
    return 1 if new or stale else 0


if __name__ == "__main__":
    sys.exit(main())
