"""What the desktop benchmarks read of the screen (Gdk on an X display): captures of the
whole screen, scaled down with each colour channel in eight steps so that a blinking
caret or a pixel of antialiasing does not count, and exact captures of a small region.
"""

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402

# Coarse captures are a fifth of the size in each direction.
SCALE = 5
COARSE = bytes(v >> 5 for v in range(256))


def root_window(display_name):
    """The root window of an X display, through a connection that lives as long as it."""
    return Gdk.Display.open(display_name).get_default_screen().get_root_window()


def coarse_capture(root, x, y, width, height):
    """The rectangle, scaled down, as coarse bytes of RGB."""
    shot = Gdk.pixbuf_get_from_window(root, x, y, width, height)
    small = shot.scale_simple(max(1, width // SCALE), max(1, height // SCALE), GdkPixbuf.InterpType.TILES)
    return small.get_pixels().translate(COARSE)


def capture(root, x, y, width, height):
    """The rectangle's pixels as they are, bytes of RGB."""
    return Gdk.pixbuf_get_from_window(root, x, y, width, height).get_pixels()


def changed_bytes(a, b):
    """How many colour samples differ between two captures of one size."""
    if a == b:
        return 0
    xor = int.from_bytes(a, "big") ^ int.from_bytes(b, "big")
    return len(a) - xor.to_bytes(len(a), "big").count(0)


def differing(a, b):
    """The share of colour samples that differ between two captures of one size."""
    return changed_bytes(a, b) / len(a)
