#!/usr/bin/env python3
"""Every #include of the module's sources points at its own room or one below it.

The rooms, top to bottom, are in LAYERS; a folder not named there (tests, tools,
bench) is not checked. A file may include its own room and any room of a lower
rank; one rank may hold several rooms that do not include each other.
usage: layer_order_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

LAYERS = [
    ["plugin"],
    ["commands"],
    ["listed_files"],
    ["host_interface"],
    ["inspector", "hostpanel"],
    ["backend/process_layer"],
    ["backend/nt", "backend/toolhelp"],
    ["backend"],
    ["report"],
    ["platform"],
]
RANK = {room: rank for rank, rooms in enumerate(LAYERS) for room in rooms}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room_of(path):
    folder = str(pathlib.PurePosixPath(path).parent)
    while folder not in RANK and folder not in (".", ""):
        folder = str(pathlib.PurePosixPath(folder).parent)
    return folder if folder in RANK else None


def main():
    root = pathlib.Path(sys.argv[1])
    faults = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".cpp", ".h") or "build" in source.relative_to(root).parts:
            continue
        relative = source.relative_to(root).as_posix()
        own = room_of(relative)
        if own is None:
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
            other = room_of(included)
            if other is None or other == own:
                continue
            if RANK[other] <= RANK[own]:
                faults.append(f"{relative}: includes {included}, of {other}, which is not below {own}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the order of the rooms")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
