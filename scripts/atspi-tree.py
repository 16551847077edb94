#!/usr/bin/python3
"""Walks Brindlet's accessibility tree as a screen reader sees it over AT-SPI
and counts the events one key press sends.

Prints the computer keys, the piano keys, the sliders and the level bar with
their roles, names and states, the menu bar's names, and then the events that
arrive while Q is pressed and released once (XTest, through xdotool).
Run by scripts/atspi-tree.sh, which starts the program on a display of its own.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app(name, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name.lower() == name.lower():
                return app
        time.sleep(0.3)
    return None


def walk(node, depth=0, out=None):
    if out is None:
        out = []
    if node is None or depth > 40:
        return out
    out.append((depth, node))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)
    return out


def states(node):
    s = node.getState()
    names = []
    for st, label in ((pyatspi.STATE_CHECKABLE, "checkable"), (pyatspi.STATE_CHECKED, "checked"),
                      (pyatspi.STATE_PRESSED, "pressed")):
        if s.contains(st):
            names.append(label)
    return ",".join(names)


def main():
    app = find_app(sys.argv[1] if len(sys.argv) > 1 else "brindlet")
    if app is None:
        print("no application on the accessibility bus")
        return 1
    nodes = walk(app)
    buttons = [n for _, n in nodes if n.getRoleName() in ("push button", "toggle button")]
    checks = [n for _, n in nodes if n.getRoleName() == "check box"]
    sliders = [n for _, n in nodes if n.getRoleName() == "slider"]
    bars = [n for _, n in nodes if n.getRoleName() == "progress bar"]
    menus = [n for _, n in nodes if n.getRoleName() in ("menu", "menu item")]
    unnamed = [n for n in buttons + checks + sliders if not n.name]
    print("%d objects; %d buttons, %d check boxes, %d sliders, %d level bars, %d menu items; %d unnamed"
          % (len(nodes), len(buttons), len(checks), len(sliders), len(bars), len(menus), len(unnamed)))
    print("keys (first 30 and the piano's first 13):")
    for n in buttons[:30]:
        print("  %-12s %-40s %s" % (n.getRoleName(), n.name, states(n)))
    piano = [n for n in buttons if n.name[:1] in "ABCDEFG" and n.name[-1:].isdigit() and "," not in n.name]
    print("  piano: " + " ".join(n.name for n in sorted(piano, key=lambda n: n.queryComponent().getExtents(0).x)[:13]))
    for n in checks:
        print("  %-12s %-40s %s" % (n.getRoleName(), n.name, states(n)))
    for n in sliders + bars:
        v = n.queryValue()
        print("  %-12s %-40s value %g of %g..%g" % (n.getRoleName(), n.name, v.currentValue, v.minimumValue,
                                                    v.maximumValue))
    print("menu names: " + " | ".join(n.name for n in menus[:24]))
    bad = [n.name for n in menus if "&" in n.name or n.name != n.name.strip() or "  " in n.name]
    print("menu names with a mark or a stray space: %d" % len(bad))

    events = []

    def heard(e):
        events.append("%s %s %d" % (e.type, e.source.name, e.detail1))

    pyatspi.Registry.registerEventListener(heard, "object:state-changed", "object:property-change",
                                           "object:children-changed", "object:visible-data-changed")
    loop = GLib.MainLoop()

    def press():
        subprocess.run(["xdotool", "keydown", "q"])
        GLib.timeout_add(300, release)
        return False

    def release():
        subprocess.run(["xdotool", "keyup", "q"])
        GLib.timeout_add(700, loop.quit)
        return False

    GLib.timeout_add(500, press)
    loop.run()
    pyatspi.Registry.deregisterEventListener(heard, "object:state-changed", "object:property-change",
                                             "object:children-changed", "object:visible-data-changed")
    print("events for one press and release of Q: %d" % len(events))
    for e in events:
        print("  " + e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
