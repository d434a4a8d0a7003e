#!/usr/bin/python3
"""a11y_tree.py APP [--until TEXT] [--seconds N]: the accessibility tree of the application named
APP as a screen reader gets it over the accessibility bus (AT-SPI), one object per line:
"DEPTH ROLE|NAME". With --until it asks again (up to N seconds, default 20) until a line holds
TEXT; a browser builds its page's tree only once it is asked for. Exit code 0 when the
application (and TEXT) was found, 1 otherwise; the last tree is printed either way."""
import sys
import time

import pyatspi

LARGEST = 4000  # objects printed at most


def walk(node, depth, out):
    if node is None or len(out) >= LARGEST or depth > 40:
        return
    try:
        role = node.getRoleName()
        name = (node.name or "").replace("\n", " ")
        count = node.childCount
    except Exception:  # an object that went away while it was read
        return
    out.append(f"{depth} {role}|{name}")
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out)


def tree_of(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name:
                out = []
                walk(app, 0, out)
                return out
        except Exception:
            continue
    return None


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    app_name = args[0]
    until = None
    seconds = 20.0
    if "--until" in args:
        until = args[args.index("--until") + 1]
    if "--seconds" in args:
        seconds = float(args[args.index("--seconds") + 1])
    give_up = time.monotonic() + seconds
    lines = None
    while True:
        lines = tree_of(app_name)
        found = lines is not None and (until is None or any(until in l for l in lines))
        if found or time.monotonic() > give_up:
            break
        time.sleep(0.5)
    for line in lines or []:
        print(line)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
