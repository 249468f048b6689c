#!/usr/bin/env python3
"""Checks that product code includes only its own layer or a lower one.

The layers and the upward includes allowed by file are the two tables of docs/design.md's
"Layers" section; this reads them from there, so the table and the check cannot drift apart.
Fails (status 1, one line per fault) on an upward include that is not listed, a listed one that
no longer exists, a source file in no layer, or a quoted include that names no file of ours.

    scripts/check-layers.py [ROOT]     ROOT defaults to the repository holding this script
    scripts/check-layers.py --report   also lists every upward include and the folder cycles
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inl", ".inc")
# Where the build looks for quoted includes after the including file's own folder, in order.
INCLUDE_DIRS = ("", "velamo", "external/sources", "extensions/assets-manager",
                "velamo/scripting/js-bindings/jswrapper/v8/debugger")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TICKED = re.compile(r"`([^`]+)`")


def table_rows(lines, heading):
    """The cells of each body row of the first table after `heading`, up to the next heading."""
    rows, inside = [], False
    for line in lines:
        if line.startswith("#"):
            if inside:
                break
            inside = line.strip() == heading
            continue
        if inside and line.startswith("|"):
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if not set("".join(cells)) <= set("-: "):
                rows.append(cells)
    return rows[1:]  # the header row


def read_design(path):
    """(prefix -> layer, {(file, included file): reason}) from the design's two tables."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    layers = {}
    for cells in table_rows(lines, "## Layers"):
        for prefix in TICKED.findall(cells[1]):
            layers[prefix] = int(cells[0])
    allowed = {}
    for cells in table_rows(lines, "### Upward includes"):
        for source in TICKED.findall(cells[0]):
            for target in TICKED.findall(cells[1]):
                allowed[(source, target)] = cells[2]
    return layers, allowed


def layer_of(path, layers):
    best = max((p for p in layers if path.startswith(p)), key=len, default=None)
    return layers[best] if best else None


def resolve(root, source, name, quoted):
    folders = ((os.path.dirname(source),) if quoted else ()) + INCLUDE_DIRS
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def product_sources(root, layers):
    tops = sorted({prefix.split("/")[0] for prefix in layers})
    for top in tops:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def include_edges(root, source):
    """(included file, line number) for each include of `source`; None as the file when a quoted
    include names nothing of ours."""
    with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) == '"'
            target = resolve(root, source, match.group(2), quoted)
            if target is not None or quoted:
                yield target, match.group(2), number


def folder_cycles(edges):
    """Groups of top-level folders that reach each other through includes."""
    graph = {}
    for source, target in edges:
        a, b = source.split("/")[0], target.split("/")[0]
        graph.setdefault(a, set())
        graph.setdefault(b, set())
        if a != b:
            graph[a].add(b)

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in graph[todo.pop()] - seen:
                seen.add(nxt)
                todo.append(nxt)
        return seen

    reachable = {folder: reach(folder) for folder in graph}
    groups = {frozenset([a] + [b for b in reachable[a] if a in reachable[b]]) for a in graph if a in reachable[a]}
    return sorted(sorted(group) for group in groups)


def check(root, report=False, out=sys.stdout):
    layers, allowed = read_design(os.path.join(root, "docs/design.md"))
    if not layers:
        print("check-layers: docs/design.md has no layer table under \"## Layers\"", file=out)
        return 1
    faults, upward, edges, seen_allowed = [], [], [], set()
    for source in product_sources(root, layers):
        own = layer_of(source, layers)
        if own is None:
            faults.append(f"{source}: in no layer of docs/design.md")
            continue
        for target, written, line in include_edges(root, source):
            if target is None:
                faults.append(f"{source}:{line}: \"{written}\" names no file of ours")
                continue
            edges.append((source, target))
            theirs = layer_of(target, layers)
            if theirs is None or theirs <= own:
                continue
            upward.append((source, target, own, theirs))
            if (source, target) in allowed:
                seen_allowed.add((source, target))
            else:
                faults.append(f"{source}:{line}: layer {own} includes {target} of layer {theirs}")
    for source, target in sorted(set(allowed) - seen_allowed):
        faults.append(f"docs/design.md lists {source} -> {target} as an upward include, but there is none")
    if report:
        for source, target, own, theirs in upward:
            print(f"upward {own} -> {theirs}: {source} -> {target}: {allowed.get((source, target), 'NOT LISTED')}", file=out)
        for group in folder_cycles(edges):
            print("folder cycle: " + " <-> ".join(group), file=out)
    for fault in faults:
        print(f"check-layers: {fault}", file=out)
    print(f"check-layers: {len(edges)} includes, {len(upward)} upward ({len(seen_allowed)} listed), "
          f"{len(faults)} faults", file=out)
    return 1 if faults else 0


def main(argv):
    report = "--report" in argv
    args = [a for a in argv if a != "--report"]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return check(root, report)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
