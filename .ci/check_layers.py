#!/usr/bin/env python3
"""Checks that the folders use each other only along the layers.

    base/ -> rules/ -> store/ -> cli/ -> ui/
    platform/ on base/ only; installer/ and progman/ on platform/ and base/

ui/ may use platform/ as well. An edge is an #include of a file of another
folder in a source file (as "folder/x.h" or <folder/x.h>, or by a path
relative to the including file such as "../folder/x.h") or a library of that
folder linked in its CMakeLists.txt. tests/,
bench/ and fuzz/ may use what they test; no folder may use them, and no two
folders may use each other, directly or round about; a few headers are kept
from some folders (NOT_FOR). Prints each offending
file and line; the exit status is 1 when there is one.
"""

import pathlib
import re
import sys

# The folders each folder may use, besides itself.
ALLOWED = {
    "base": set(),
    "rules": {"base"},
    "store": {"rules", "base"},
    "cli": {"store", "rules", "base"},
    "ui": {"cli", "store", "rules", "base", "platform"},
    "platform": {"base"},
    "installer": {"platform", "base"},
    "progman": {"platform", "base"},
}
# Headers that some folders may not include although they may use the
# header's folder: the due rules and the store tell their callers what went
# wrong and show no message box themselves.
NOT_FOR = {"base/MessageDlg.h": {"rules", "store"}}
NOT_FOR_FOLDERS = set().union(*NOT_FOR.values())
# Folders that may use any layer; the layers may not use them.
FREE = {"tests", "bench", "fuzz"}
FOLDERS = set(ALLOWED) | FREE

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
ADD_LIBRARY = re.compile(r"add_library\(\s*([A-Za-z0-9_]+)")
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)


def folder_of(root, path):
    return path.relative_to(root).parts[0]


def included_folder(root, path, name):
    """The folder of the tree an include names, or None for one outside it.

    A name that starts with a folder of the tree means that folder (that is
    how the include paths of the build see it); one that climbs or starts
    with "." is taken relative to the including file, as the compiler looks
    there first."""
    parts = pathlib.PurePosixPath(name).parts
    if not parts:
        return None
    if parts[0] not in {".", ".."}:
        return parts[0] if len(parts) > 1 else None
    target = (path.parent / name).resolve()
    try:
        return target.relative_to(root).parts[0]
    except ValueError:
        return None


def edges(root):
    """(from folder, to folder, where, what) for every use of another folder."""
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".cpp", ".h"} or not path.is_file():
            continue
        rel = path.relative_to(root)
        if rel.parts[0] not in FOLDERS:
            continue
        for no, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            there = m and included_folder(root, path, m.group(1))
            if there and there in FOLDERS and there != rel.parts[0]:
                found.append((rel.parts[0], there, f"{rel}:{no}", line.strip()))

    cmake_files = [p for p in sorted(root.rglob("CMakeLists.txt")) if p.parent != root and folder_of(root, p) in FOLDERS]
    owner = {}
    for path in cmake_files:
        for m in ADD_LIBRARY.finditer(path.read_text(encoding="utf-8")):
            owner[m.group(1)] = folder_of(root, path)
    for path in cmake_files:
        text = path.read_text(encoding="utf-8")
        here = folder_of(root, path)
        for m in LINK.finditer(text):
            no = text.count("\n", 0, m.start()) + 1
            for lib in m.group(2).split():
                there = owner.get(lib)
                if there and there != here:
                    found.append((here, there, f"{path.relative_to(root)}:{no}", f"links {lib}"))
    return found


def forbidden_headers(root):
    """Where a folder includes a header that NOT_FOR keeps from it."""
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".cpp", ".h"} or not path.is_file():
            continue
        rel = path.relative_to(root)
        if rel.parts[0] not in NOT_FOR_FOLDERS:
            continue
        for no, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and rel.parts[0] in NOT_FOR.get(m.group(1), ()):
                found.append(f"{rel}:{no}: {rel.parts[0]}/ may not use {m.group(1)}: {line.strip()}")
    return found


def cycle(graph):
    """One cycle of folders as a list, or None."""
    done = set()

    def visit(node, trail):
        for nxt in sorted(graph.get(node, ())):
            if nxt in trail:
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in done:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        done.add(node)
        return None

    for node in sorted(graph):
        found = visit(node, [node])
        if found:
            return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = []
    graph = {}
    for src, dst, where, what in edges(root):
        graph.setdefault(src, set()).add(dst)
        if src in FREE and dst not in FREE:
            continue
        if dst in FREE:
            bad.append(f"{where}: {src}/ may not use {dst}/: {what}")
        elif dst not in ALLOWED[src]:
            allowed = ", ".join(f"{f}/" for f in sorted(ALLOWED[src])) or "no other folder"
            bad.append(f"{where}: {src}/ may not use {dst}/ (it may use {allowed}): {what}")
    bad += forbidden_headers(root)
    loop = cycle(graph)
    if loop:
        bad.append("folders that use each other: " + " -> ".join(f"{f}/" for f in loop))
    for line in bad:
        print(line, file=sys.stderr)
    if bad:
        print("Layering broken; the layers are listed in .ci/check_layers.py.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
