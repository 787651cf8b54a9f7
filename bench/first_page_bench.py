"""How long the desktop program takes from its start to its first painted page, on a
private X display (Xvfb) with a fresh home folder each time (no window manager), and how much memory its
processes (the program, WebKit's web and network processes) hold once it is idle.

The screen is captured as often as it can be from the start on. The window counts as
mapped at the first capture that differs from the empty screen, the page as painted at
the first capture in which all but a small share (TOLERANCE) of what changes on the
screen shows what it shows at the end, once everything has settled. Medians of RUNS starts (5 by default) are printed, each start's figures above.

usage: /usr/bin/python3 first_page_bench.py POSTWREN [RUNS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop", "gtk"))

from desktop_session import Display, ProgramHome  # noqa: E402
from screen import coarse_capture, differing, root_window  # noqa: E402

SETTLE_SECONDS = 6.0  # the page is complete by then
IDLE_SECONDS = 3.0  # after which the memory is read
TOLERANCE = 0.05


def capture(root, width, height):
    """The screen, scaled down."""
    return coarse_capture(root, 0, 0, width, height)


def family(pid):
    """The process and its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    """(RSS, PSS) in MiB of a process, from smaps_rollup; and its name."""
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    return rss / 1024, pss / 1024, name


def one_start(program, display, root):
    home = ProgramHome("postwren-first-page-", lang="en_US.UTF-8", language="en")
    env = dict(home.env, DISPLAY=display.env["DISPLAY"],
               DBUS_SESSION_BUS_ADDRESS=display.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        width, height = root.get_width(), root.get_height()
        blank = capture(root, width, height)
        frames = []
        start = time.monotonic()
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while time.monotonic() - start < SETTLE_SECONDS:
            frames.append((time.monotonic() - start, capture(root, width, height)))
        final = frames[-1][1]
        mapped = next(t for t, frame in frames if frame != blank)
        change = differing(blank, final)
        painted = next(t for t, frame in frames if differing(frame, final) <= TOLERANCE * change)
        time.sleep(IDLE_SECONDS)
        processes = [memory(p) for p in family(proc.pid)]
        proc.terminate()
        proc.wait(20)
        return mapped, painted, processes
    finally:
        home.close()


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    # One display for every start (each with a home folder of its own): the screen is
    # read through one connection that lives as long as the display.
    display = Display(dict(os.environ))
    root = root_window(display.env["DISPLAY"])
    results = []
    for i in range(runs):
        mapped, painted, processes = one_start(program, display, root)
        rss = sum(p[0] for p in processes)
        pss = sum(p[1] for p in processes)
        names = ", ".join(f"{name} {r:.0f}/{p:.0f}" for r, p, name in processes)
        print(f"start {i + 1}: window mapped {mapped:.2f} s, page painted {painted:.2f} s; "
              f"idle RSS {rss:.0f} MiB, PSS {pss:.0f} MiB ({names})", flush=True)
        results.append((mapped, painted, rss, pss))
    print(f"median of {runs}: window mapped {statistics.median(r[0] for r in results):.2f} s, "
          f"page painted {statistics.median(r[1] for r in results):.2f} s, "
          f"idle RSS {statistics.median(r[2] for r in results):.0f} MiB, "
          f"PSS {statistics.median(r[3] for r in results):.0f} MiB")
    # The display's end takes the connection with it; the process ends right after.
    display.close()
    os._exit(0)


if __name__ == "__main__":
    main()
