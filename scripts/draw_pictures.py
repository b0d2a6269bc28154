#!/usr/bin/env python3
"""Draws the program's 16-colour pictures and writes them as indexed PNG files into apps/gui/icons.

Each button picture is 32 x 16: the normal cell, then the disabled cell made from it. The program
draws the colour of a picture's bottom-left pixel transparent. The application icon is 32 x 32 with
its own transparency, and is drawn again from 16 x 16 to 256 x 256 for the desktop. Run again after changing a drawing; the PNG files are kept in the repository.
"""
import math
import pathlib
import struct
import zlib

# The sixteen colours of the classic 16-colour display, one letter each.
PALETTE = {
    'k': (0x00, 0x00, 0x00), 'm': (0x80, 0x00, 0x00), 'g': (0x00, 0x80, 0x00), 'o': (0x80, 0x80, 0x00),
    'n': (0x00, 0x00, 0x80), 'p': (0x80, 0x00, 0x80), 't': (0x00, 0x80, 0x80), 's': (0xC0, 0xC0, 0xC0),
    'd': (0x80, 0x80, 0x80), 'r': (0xFF, 0x00, 0x00), 'l': (0x00, 0xFF, 0x00), 'y': (0xFF, 0xFF, 0x00),
    'b': (0x00, 0x00, 0xFF), '.': (0xFF, 0x00, 0xFF), 'a': (0x00, 0xFF, 0xFF), 'w': (0xFF, 0xFF, 0xFF),
}
LETTERS = list(PALETTE)
KEY = '.'  # the background, drawn transparent
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

FOLDER = [
    "................",
    "................",
    "..kkkk..........",
    ".kyyyyk.........",
    ".kywyyykkkkkkk..",
    ".kwyyyyyyyyyyok.",
    ".kwyyyyyyyyyyok.",
    ".kwyyykkkkkkkkkk",
    ".kwyykyyyyyyyyyk",
    ".kwykyyyyyyyyyok",
    ".kwkyyyyyyyyyyk.",
    ".kkyyyyyyyyyyok.",
    ".kyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkk..",
    "................",
    "................",
]

FLOPPY = [
    ".kkkkkkkkkkkkk..",
    ".knsssssssssnnk.",
    ".knssssskkssnnnk",
    ".knssssskkssnnnk",
    ".knssssskkssnnnk",
    ".knsssssssssnnnk",
    ".knnnnnnnnnnnnnk",
    ".knnnnnnnnnnnnnk",
    ".knwwwwwwwwwwwnk",
    ".knwdddddddddwnk",
    ".knwwwwwwwwwwwnk",
    ".knwdddddddddwnk",
    ".knwwwwwwwwwwwnk",
    ".knwdddddddddwnk",
    ".kkkkkkkkkkkkkkk",
    "................",
]

PAGE = [
    "kkkkkkkkkk......",
    "kwwwwwwwwkk.....",
    "kwddddddwkwk....",
    "kwwwwwwwwkkkk...",
    "kwdddddddddwk...",
    "kwwwwwwwwwwwk...",
    "kwdddddddddwk...",
    "kwwwwwwwwwwwk...",
    "kwdddddddddwk...",
    "kwwwwwwwwwwwk...",
    "kwdddddddddwk...",
    "kwwwwwwwwwwwk...",
    "kwdddddddddwk...",
    "kwwwwwwwwwwwk...",
    "kkkkkkkkkkkkk...",
    "................",
]


def runArrow():
    """The ruled page with a large red arrow pointing right over its lower half."""
    cell = [list(row) for row in PAGE]
    tip_row, tip_col = 9, 15
    for r in range(4, 15):
        half = 5 - abs(r - tip_row)
        if half < 0:
            continue
        for c in range(9, tip_col - abs(r - tip_row) + 1):
            cell[r][c] = 'r'
        cell[r][tip_col - abs(r - tip_row)] = 'm'
        if abs(r - tip_row) == 5:
            for c in range(9, tip_col - 4):
                cell[r][c] = 'm'
        cell[r][9] = 'm'
    for r in range(7, 12):
        for c in range(2, 10):
            cell[r][c] = 'm' if r in (7, 11) or c == 2 else 'r'
    for r in range(8, 11):
        cell[r][9] = 'r'
    return [''.join(row) for row in cell]


def luminance(letter):
    red, green, blue = PALETTE[letter]
    return 0.299 * red + 0.587 * green + 0.114 * blue


def disabled(cell):
    """The greyed cell: the dark parts of the picture as a grey shape over a white one moved by a pixel."""
    size = len(cell)
    out = [[KEY] * size for _ in range(size)]
    shape = [[cell[r][c] != KEY and luminance(cell[r][c]) < 180 for c in range(size)] for r in range(size)]
    for r in range(size):
        for c in range(size):
            if shape[r][c] and r + 1 < size and c + 1 < size:
                out[r + 1][c + 1] = 'w'
    for r in range(size):
        for c in range(size):
            if shape[r][c]:
                out[r][c] = 'd'
    # The bottom-left pixel names the transparent colour, so it must stay background.
    out[size - 1][0] = KEY
    return [''.join(row) for row in out]


def cog(size=32):
    """A grey cog wheel of eight teeth with a round hole, lit from the top left, drawn at size x size.

    The measures are those of the 32 x 32 drawing, scaled; outline and light grow with the size."""
    teeth = 8
    scale = size / 32
    centre = (size - 1) / 2
    line = max(1, round(scale))

    def inside(x, y):
        dx, dy = x - centre, y - centre
        radius = math.hypot(dx, dy)
        if radius < 4.6 * scale:
            return False
        phase = (math.atan2(dy, dx) / (2 * math.pi) * teeth + 0.25) % 1.0
        outer = (15.2 if abs(phase - 0.5) < 0.22 else 11.6) * scale
        return radius <= outer

    outline = [(d, 0) for d in range(1, line + 1)] + [(-d, 0) for d in range(1, line + 1)]
    outline += [(0, d) for d in range(1, line + 1)] + [(0, -d) for d in range(1, line + 1)]
    rows = []
    for y in range(size):
        row = ''
        for x in range(size):
            if not inside(x, y):
                row += KEY
                continue
            radius = math.hypot(x - centre, y - centre)
            if any(not inside(x + dx, y + dy) for dx, dy in outline):
                row += 'k'
            elif not inside(x - line, y - line) or not inside(x - 2 * line, y - 2 * line) and radius > 8 * scale:
                row += 'w'
            elif not inside(x + line, y + line) or not inside(x + 2 * line, y + 2 * line) and radius > 8 * scale:
                row += 'd'
            elif 6.5 * scale < radius < 8.0 * scale:
                row += 'd'
            else:
                row += 's'
        rows.append(row)
    return rows


def png(path, rows, transparent_key):
    height, width = len(rows), len(rows[0])
    assert all(len(row) == width for row in rows), path
    raw = b''
    for row in rows:
        indexes = [LETTERS.index(letter) for letter in row]
        raw += b'\x00' + bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, width, 2))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    body = b'\x89PNG\r\n\x1a\n'
    body += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 4, 3, 0, 0, 0))
    body += chunk(b'PLTE', b''.join(bytes(PALETTE[letter]) for letter in LETTERS))
    if transparent_key:
        body += chunk(b'tRNS', bytes(0 if letter == KEY else 255 for letter in LETTERS))
    body += chunk(b'IDAT', zlib.compress(raw, 9))
    body += chunk(b'IEND', b'')
    pathlib.Path(path).write_bytes(body)


def twoCells(cell):
    assert len(cell) == 16 and all(len(row) == 16 for row in cell)
    return [normal + grey for normal, grey in zip(cell, disabled(cell))]


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / 'apps' / 'gui' / 'icons'
    folder.mkdir(parents=True, exist_ok=True)
    png(folder / 'folder.png', twoCells(FOLDER), False)
    png(folder / 'floppy.png', twoCells(FLOPPY), False)
    png(folder / 'run.png', twoCells(runArrow()), False)
    png(folder / 'cog.png', cog(), True)
    # The application icon in the sizes desktops look for; 32 is cog.png itself.
    for size in ICON_SIZES:
        if size != 32:
            png(folder / f'cog-{size}.png', cog(size), True)


if __name__ == '__main__':
    main()
