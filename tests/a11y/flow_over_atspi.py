#!/usr/bin/python3
"""Drives the running Vantorra window over the AT-SPI bus, as assistive tools do, through
accessible actions only (no pointer, no keys): scan, detect, open a group of findings, tick and
untick a finding, close the group, preview, approve, check History lists the batch and says
what emptying would free, then on
Visualize drill into a tile, go back by the breadcrumb and switch to List. Also reports every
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


def has(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def act(node, action):
    """Runs the action named `action` of `node` (or of what the callable `node` returns, looked up
    again when rows were rebuilt meanwhile); False when it has none by that name."""
    names = []
    for _ in range(20):
        try:
            target = node() if callable(node) else node
            actions = target.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            for i, name in enumerate(names):
                if name.lower() == action.lower():
                    return actions.doAction(i)
            break
        except Exception:
            if not callable(node):
                break
            time.sleep(0.25)
    print('no action', action, 'among', names)
    return False


def action_names(node):
    try:
        actions = node.queryAction()
        return [actions.getName(i) for i in range(actions.nActions)]
    except Exception:
        return []


def find(app, match, timeout=30):
    """First node (role, name, node) for which match(role, name, node) holds, waiting for it."""
    for _ in range(timeout * 2):
        for role, name, node in nodes(app):
            if match(role, name or '', node):
                return node
        time.sleep(0.5)
    return None


def rows_of(app, list_name):
    for role, name, node in nodes(app):
        if role == 'list' and name == list_name:
            try:
                return [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:  # rows rebuilt while reading them
                return []
    return []


def until(check, timeout=20):
    for _ in range(timeout * 4):
        try:
            if check():
                return True
        except Exception:
            pass
        time.sleep(0.25)
    return False


def findings_steps(app):
    """Opens the first group, ticks and unticks its first tickable finding, closes the group."""
    header = lambda: next((r for r in rows_of(app, 'Findings')
                           if has(r, pyatspi.STATE_EXPANDABLE)), None)
    if not until(lambda: header() is not None, 60):
        print('missing a group header in the findings')
        return False
    name = header().name
    if has(header(), pyatspi.STATE_EXPANDED):
        act(header, 'Expand or collapse')
        until(lambda: not has(header(), pyatspi.STATE_EXPANDED))
    closed = len(rows_of(app, 'Findings'))
    act(header, 'Expand or collapse')
    if not until(lambda: has(header(), pyatspi.STATE_EXPANDED) and
                 len(rows_of(app, 'Findings')) > closed):
        print('the group did not open:', name)
        return False
    print('expanded', name)
    # A finding row is tickable when it offers "Toggle" (the bus has no "checkable" here).
    finding = lambda: next((r for r in rows_of(app, 'Findings')
                            if not has(r, pyatspi.STATE_EXPANDABLE) and 'Toggle' in action_names(r)),
                           None)
    if finding() is None:
        print('no tickable finding')
        return False
    first = finding().name
    for _ in range(2):
        was = has(finding(), pyatspi.STATE_CHECKED)
        act(finding, 'Toggle')
        if not until(lambda: has(finding(), pyatspi.STATE_CHECKED) != was):
            print('Toggle did not change the tick of', first)
            return False
        print('unticked' if was else 'ticked', first)
    act(header, 'Expand or collapse')
    if not until(lambda: not has(header(), pyatspi.STATE_EXPANDED) and
                 len(rows_of(app, 'Findings')) == closed):
        print('the group did not close:', name)
        return False
    print('collapsed', name)
    return True


def visualize_steps(app):
    """Drills into the "docs" tile, goes back by the breadcrumb, switches to List."""
    # The rail's destinations are checkable: the current one is read as checked.
    destination = find(app, lambda r, n, node: n == 'Visualize' and r in CONTROLS)
    if not destination or not act(destination, 'Press'):
        print('missing Visualize')
        return False
    if not until(lambda: has(destination, pyatspi.STATE_CHECKED)):
        print('the rail does not read Visualize as current')
        return False
    print('Visualize is current')
    showing = lambda node: has(node, pyatspi.STATE_SHOWING)
    tile = lambda prefix: find(app, lambda r, n, node: r == 'list item' and n.startswith(prefix)
                               and showing(node), 10)
    docs = tile('docs, ')
    if not docs or not act(docs, 'Press'):
        print('no tile to drill into')
        return False
    if not tile('sub, '):
        print('the tile did not drill in')
        return False
    print('drilled into docs')
    crumbs = find(app, lambda r, n, node: n == 'Breadcrumb')
    first = None
    for _, name, node in nodes(crumbs) if crumbs else []:
        if node.getRoleName() == 'push button':
            first = node
            break
    crumb = first.name if first else ''
    if not first or not act(first, 'Press') or not tile('docs, '):
        print('the breadcrumb did not go back')
        return False
    print('back by the breadcrumb to', crumb)
    switch = find(app, lambda r, n, node: n == 'List' and r in ('check box', 'radio button',
                                                                 'toggle button') and showing(node))
    if not switch or not act(switch, 'Toggle'):
        print('no List switch')
        return False
    # The bus calls a tree's rows "table cell".
    if not find(app, lambda r, n, node: r in ('tree item', 'table cell') and n.startswith('docs') and
                showing(node), 10) or not has(switch, pyatspi.STATE_CHECKED):
        print('the switch did not show the list')
        return False
    print('switched to List')
    return True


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
        if label == 'Detect clutter' and not findings_steps(app):
            return 1
    batch = wait_for(app, lambda n: n.startswith('Cleanup · '))
    print('History shows', batch)
    # The quarantine still holds the space: the page says what emptying would give back, where.
    freed = wait_for(app, lambda n: n.startswith('Emptying the quarantine would free '))
    print('History says', freed)
    if not batch or not freed or not visualize_steps(app):
        return 1
    return 0 if not unnamed else 1


if __name__ == '__main__':
    sys.exit(main())
