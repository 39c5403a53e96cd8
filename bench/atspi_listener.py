#!/usr/bin/python3
"""Listens on the AT-SPI bus for the events a screen reader asks for, as Orca does, so that
the application under test sends them; prints how many arrived when stopped."""
import signal
import sys

import pyatspi

count = 0


def heard(_event):
    global count
    count += 1


def stop(*_args):
    pyatspi.Registry.stop()


for kind in ("object:state-changed", "object:children-changed", "object:property-change",
             "object:selection-changed", "object:active-descendant-changed", "focus:",
             "object:text-changed", "object:visible-data-changed"):
    pyatspi.Registry.registerEventListener(heard, kind)
signal.signal(signal.SIGTERM, stop)
print("listening", flush=True)
pyatspi.Registry.start()
print(f"{count} events heard", file=sys.stderr, flush=True)
