#!/usr/bin/env python3
"""Runs a program and writes how it ended into a file.

Usage: record_exit.py STATUS_FILE PROGRAM [ARG...]

WebKitWebDriver starts the browser program itself and reaps it, so a test cannot
wait for it; started through this, the program's end is kept in STATUS_FILE as
"exited N" or "killed by signal N". Signals that ask the program to stop are
passed on to it.
"""
import signal
import subprocess
import sys

status_file, program = sys.argv[1], sys.argv[2:]
# Descriptors stay open: the driver may hand the program its own.
child = subprocess.Popen(program, close_fds=False)
for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(stop, lambda number, _frame: child.send_signal(number))
code = child.wait()
with open(status_file, "w") as f:
    f.write(f"exited {code}" if code >= 0 else f"killed by signal {-code}")
sys.exit(code if code >= 0 else 128 - code)
