#!/usr/bin/env python3
"""The house's layers: a product file includes headers of its own folder or of
a lower layer only, never of its own layer's other folders or of a higher one.
Tests, test kits (testing/ folders), the test servers and the benchmarks stand
above everything and may include anything.

Usage: layers.py [SOURCE_DIR]; prints every include that runs the wrong way
and exits 1 when there is one."""
import os
import re
import subprocess
import sys

# Lower numbers are lower layers.
LAYERS = {
    "platform": 0,
    "platform/screen": 1,
    "platform/gui": 1,
    "platform/host": 1,
    "nfsproto": 2,
    "fsrequest": 2,
    "kvmaster": 3,
    "fsdriver": 3,
    "blockio": 3,
    "nfsutil": 3,
    "hosttools": 3,
    "notebook": 3,
    "install/engine": 3,
    "nfspages": 4,
    "install/text": 4,
    "install/gui": 4,
    "install/kvhook": 4,
}
TEST_FOLDERS = ("tests/", "testsupport/", "bench/")


def folder_of(path):
    parts = path.split("/")
    two = "/".join(parts[:2])
    return two if two in LAYERS else parts[0]


def is_test(path):
    name = os.path.basename(path)
    return "_test" in name or "/testing/" in path or path.startswith(TEST_FOLDERS)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    listed = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, capture_output=True,
                            text=True)
    if listed.returncode == 0:
        files = listed.stdout.split()
    else:  # a tree without its history: every source below the root but the builds
        files = [os.path.relpath(os.path.join(d, n), root)
                 for d, subdirs, names in os.walk(root)
                 if not os.path.relpath(d, root).startswith(("build", "."))
                 for n in names if n.endswith((".cpp", ".h"))]
    # Where each public header lives: FOLDER/include/NAME is included as "NAME".
    owner = {}
    for f in files:
        m = re.match(r"(.*)/include/(.*)$", f)
        if m:
            owner[m.group(2)] = folder_of(m.group(1) + "/x")
    wrong = []
    for f in files:
        if is_test(f):
            continue
        src = folder_of(f)
        if src not in LAYERS:
            wrong.append(f"{f}: its folder {src} has no layer")
            continue
        with open(os.path.join(root, f), errors="replace") as text:
            for n, line in enumerate(text, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                dst = owner.get(m.group(1)) if m else None
                if dst is None or dst == src:
                    continue
                if dst not in LAYERS or LAYERS[dst] >= LAYERS[src]:
                    wrong.append(f"{f}:{n}: {src} includes {m.group(1)} of {dst}")
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
