#!/usr/bin/python3
"""Drives the running Vantorra window over the AT-SPI bus, as assistive tools do:
scan, detect, preview, approve, then checks History lists the batch. Also reports every
button or check box without an accessible name. Exit status 0 when the flow went through."""
import sys
import time

import pyatspi

CONTROLS = ('push button', 'toggle button', 'check box', 'radio button')


def find_app(timeout=60):
    for _ in range(timeout):
        for app in pyatspi.Registry.getDesktop(0):
            if app and app.name and 'vantorra' in app.name.lower():
                return app
        time.sleep(1)
    return None


def nodes(node, out=None):
    out = [] if out is None else out
    try:
        out.append((node.getRoleName(), node.name, node))
    except Exception:
        return out
    for i in range(node.childCount):
        try:
            nodes(node.getChildAtIndex(i), out)
        except Exception:
            pass
    return out


def press(app, match, timeout=30):
    """Presses the first button whose name satisfies `match`, waiting for it to appear."""
    for _ in range(timeout * 2):
        for role, name, node in nodes(app):
            if role == 'push button' and match(name):
                node.queryAction().doAction(0)
                return name
        time.sleep(0.5)
    return None


def wait_for(app, match, timeout=30):
    for _ in range(timeout * 2):
        for role, name, _ in nodes(app):
            if match(name or ''):
                return name
        time.sleep(0.5)
    return None


def main():
    app = find_app()
    if not app:
        print('the window never appeared on the accessibility bus')
        return 1
    unnamed = [(r, n.description) for r, name, n in nodes(app) if r in CONTROLS and not name]
    print('controls without a name:', unnamed)
    steps = [
        ('Scan', lambda n: n in ('Scan', 'Rescan')),
        ('Detect clutter', lambda n: n == 'Detect clutter'),
        ('Preview → Quarantine', lambda n: n == 'Preview → Quarantine'),
        ('Approve', lambda n: n.startswith('Approve')),
    ]
    for label, match in steps:
        pressed = press(app, match)
        print('pressed' if pressed else 'missing', label)
        if not pressed:
            return 1
    batch = wait_for(app, lambda n: n.startswith('Cleanup · '))
    print('History shows', batch)
    return 0 if batch and not unnamed else 1


if __name__ == '__main__':
    sys.exit(main())
