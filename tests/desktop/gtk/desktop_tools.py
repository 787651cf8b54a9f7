"""What the desktop tests run besides the program (scripts/install-deps installs all of
it), and what a test does when some of it is missing. Imports nothing that could be
missing itself."""

import importlib.util
import os
import shutil
import sys

TOOLS = ("Xvfb", "dbus-daemon", "WebKitWebDriver", "xdotool", "xclip", "xprop", "import", "convert", "pgrep",
         "jwm")
# Exit code by which ctest counts the test as skipped.
SKIPPED = 77


def missing_tools(modules):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    for module, package in {"gi": "python3-gi", **modules}.items():
        if importlib.util.find_spec(module) is None:
            missing.append(package)
    return missing


def exit_unless_tools(test, modules=None):
    """Ends the test run when a tool, or a Python module of `modules` (name: Debian
    package) that the test needs besides, is missing: skipped, or failed where CI sets
    POSTWREN_REQUIRE_DESKTOP_TEST (a machine set up by scripts/install-deps has them all)."""
    missing = missing_tools(modules or {})
    if not missing:
        return
    required = bool(os.environ.get("POSTWREN_REQUIRE_DESKTOP_TEST"))
    print(f"{test}: {'failed' if required else 'skipped'}: missing {', '.join(missing)}"
          " (scripts/install-deps installs them)", file=sys.stderr)
    sys.exit(1 if required else SKIPPED)
