#!/usr/bin/env python3
"""Draws the module's icons and writes them as .ico files into inspector/icons/."""
import os
import struct
import sys

# The 16 standard colours; 256-colour images use the same first 16 entries.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, GREY, SILVER, WHITE, GREEN, YELLOW, TEAL = (0, 0, 0), (0, 0, 128), (128, 128, 128), \
    (192, 192, 192), (255, 255, 255), (0, 128, 0), (255, 255, 0), (0, 128, 128)
NONE = None  # transparent


def window_picture(size, children):
    """A window frame with a title bar; with children, two inner panes."""
    def pixel(x, y):
        edge = size - 1
        if x == 0 or y == 0 or x == edge or y == edge:
            return BLACK
        if y <= max(2, size // 6):
            return NAVY
        if children:
            inner = size // 4
            if inner <= x <= size // 2 - 1 and inner + 1 <= y <= edge - 2:
                return GREY if x in (inner, size // 2 - 1) or y in (inner + 1, edge - 2) else WHITE
            if size // 2 + 1 <= x <= edge - 2 and inner + 1 <= y <= edge - 2:
                return GREY if x in (size // 2 + 1, edge - 2) or y in (inner + 1, edge - 2) else SILVER
        return WHITE
    return pixel


def process_picture(size):
    """A terminal-like box with a green activity line: a process without an icon of its own."""
    def pixel(x, y):
        edge = size - 1
        if x == 0 or y == 0 or x == edge or y == edge:
            return BLACK
        if y < size // 5:
            return TEAL
        wave = [size * 3 // 5, size * 2 // 5, size * 3 // 5, size // 2, size * 3 // 10 + 1, size * 3 // 5]
        if 1 < x < edge - 1 and abs(y - wave[x * len(wave) // size]) <= max(0, size // 32):
            return GREEN
        return BLACK if y > size // 5 else TEAL
    return pixel


def module_picture(size):
    """Three bars over a panel: the task list."""
    def pixel(x, y):
        edge = size - 1
        if x in (0, edge) or y in (0, edge):
            return GREY
        for row in range(3):
            top = 4 + row * (size // 3)
            if top <= y < top + size // 5 and 3 <= x < edge - 2:
                return [NAVY, TEAL, GREEN][row] if x < size // 3 else YELLOW if x < size // 3 + 2 else SILVER
        return WHITE
    return pixel


def image(pixel, size, bits):
    palette = VGA + [(i, i, i) for i in range(240)] if bits == 8 else VGA if bits == 4 else []
    rows = []
    mask_rows = []
    for y in reversed(range(size)):
        values = [pixel(x, y) for x in range(size)]
        if bits == 24:
            row = b"".join(bytes((c or BLACK)[::-1]) for c in values)
        else:
            indices = [palette.index(c or BLACK) for c in values]
            if bits == 4:
                row = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
            else:
                row = bytes(indices)
        rows.append(row + b"\0" * (-len(row) % 4))
        mask = 0
        mask_bytes = bytearray()
        for x, c in enumerate(values):
            mask = (mask << 1) | (1 if c is None else 0)
            if x % 8 == 7:
                mask_bytes.append(mask)
                mask = 0
        mask_rows.append(bytes(mask_bytes) + b"\0" * (-len(mask_bytes) % 4))
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + colours + b"".join(rows) + b"".join(mask_rows), len(palette)


def icon_file(images):
    count = len(images)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    data = b""
    for pixel, size, bits in images:
        blob, colours = image(pixel, size, bits)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours if colours < 256 else 0, 0, 1,
                           bits, len(blob), offset + len(data))
        data += blob
    return out + data


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "inspector", "icons")
    os.makedirs(folder, exist_ok=True)
    files = {
        "module.ico": [(module_picture(32), 32, 8)],
        "process.ico": [(process_picture(32), 32, 4), (process_picture(16), 16, 4)],
        "window_with_children.ico": [(window_picture(16, True), 16, 8), (window_picture(24, True), 24, 24)],
        "window.ico": [(window_picture(16, False), 16, 8)],
    }
    for name, images in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon_file(images))


if __name__ == "__main__":
    main()
