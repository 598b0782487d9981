#!/usr/bin/env python3
"""Draws the SVG outline of every glyph of the icon font "Qel Symbols" into glyphs/uXXXX.svg.

Each glyph is a page with a folded corner and one mark that tells its group apart: one or two
stroked letters, or a small picture. Everything is stroked (fontforge expands the strokes when it
imports the SVG), so the shapes stay simple lines on a 1000-unit em: the top of the view box is
the ascent, the bottom the descent. Run this, then build_icon_font.py.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "glyphs")

PAGE = "M170 40 H610 L830 260 V960 H170 Z M610 40 V260 H830"
PAGE_WIDTH = 56
MARK_WIDTH = 72

# The mark's box inside the page, below the folded corner.
BOX = (250, 370, 750, 880)


def arc(cx, cy, rx, ry, a0, a1, n=14):
    """Points on an ellipse from angle a0 to a1 (degrees, y down, 0 = right, 90 = down)."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


# Letters as polylines in a unit box (x right, y down).
LETTERS = {
    "B": [[(0, 0.5), (0, 0), (0.55, 0)] + arc(0.55, 0.25, 0.4, 0.25, -90, 90, 8) + [(0, 0.5)],
          [(0, 0.5), (0, 1), (0.55, 1)] + arc(0.55, 0.75, 0.45, 0.25, 90, -90, 8) + [(0, 0.5)]],
    "C": [arc(0.55, 0.5, 0.55, 0.5, -45, -315)],
    "D": [[(0, 0), (0, 1), (0.45, 1)] + arc(0.45, 0.5, 0.55, 0.5, 90, -90) + [(0, 0)]],
    "G": [arc(0.55, 0.5, 0.55, 0.5, -45, -360) + [(1, 0.5), (0.6, 0.5)]],
    "H": [[(0, 0), (0, 1)], [(1, 0), (1, 1)], [(0, 0.5), (1, 0.5)]],
    "J": [[(1, 0), (1, 0.6)] + arc(0.5, 0.6, 0.5, 0.4, 0, 180)],
    "K": [[(0, 0), (0, 1)], [(1, 0), (0, 0.6)], [(0.35, 0.38), (1, 1)]],
    "L": [[(0, 0), (0, 1), (1, 1)]],
    "M": [[(0, 1), (0, 0), (0.5, 0.6), (1, 0), (1, 1)]],
    "O": [arc(0.5, 0.5, 0.5, 0.5, 0, 360, 24)],
    "P": [[(0, 1), (0, 0), (0.5, 0)] + arc(0.5, 0.27, 0.5, 0.27, -90, 90, 8) + [(0, 0.54)]],
    "R": [[(0, 1), (0, 0), (0.5, 0)] + arc(0.5, 0.27, 0.5, 0.27, -90, 90, 8) + [(0, 0.54)],
          [(0.45, 0.54), (1, 1)]],
    "S": [arc(0.5, 0.26, 0.5, 0.26, -20, -270, 10) + arc(0.5, 0.74, 0.5, 0.26, -90, 160, 10)],
    "T": [[(0, 0), (1, 0)], [(0.5, 0), (0.5, 1)]],
    "U": [[(0, 0), (0, 0.55)] + arc(0.5, 0.55, 0.5, 0.45, 180, 0) + [(1, 0)]],
    "V": [[(0, 0), (0.5, 1), (1, 0)]],
    "W": [[(0, 0), (0.22, 1), (0.5, 0.35), (0.78, 1), (1, 0)]],
    "X": [[(0, 0), (1, 1)], [(1, 0), (0, 1)]],
    "Y": [[(0, 0), (0.5, 0.5), (1, 0)], [(0.5, 0.5), (0.5, 1)]],
    "+": [[(0.5, 0.15), (0.5, 0.85)], [(0.15, 0.5), (0.85, 0.5)]],
    "#": [[(0.35, 0), (0.25, 1)], [(0.75, 0), (0.65, 1)], [(0, 0.32), (1, 0.32)],
          [(0, 0.68), (1, 0.68)]],
}


def place(polylines, x, y, w, h):
    return [[(x + px * w, y + py * h) for px, py in line] for line in polylines]


def letters(text):
    """One letter large in the box, two side by side."""
    x0, y0, x1, y1 = BOX
    if len(text) == 1:
        w, h = 300, 400
        return place(LETTERS[text], (x0 + x1 - w) / 2, (y0 + y1 - h) / 2, w, h)
    w, h, gap = 195, 340, 80
    x = (x0 + x1 - 2 * w - gap) / 2
    y = (y0 + y1 - h) / 2
    return place(LETTERS[text[0]], x, y, w, h) + place(LETTERS[text[1]], x + w + gap, y, w, h)


def picture(name):
    """Pictures drawn in a unit box mapped onto the mark's box."""
    p = {
        "tags": [[(0.3, 0.15), (0, 0.5), (0.3, 0.85)], [(0.7, 0.15), (1, 0.5), (0.7, 0.85)]],
        "braces": [[(0.35, 0.05), (0.2, 0.1), (0.2, 0.4), (0.05, 0.5), (0.2, 0.6), (0.2, 0.9),
                    (0.35, 0.95)],
                   [(0.65, 0.05), (0.8, 0.1), (0.8, 0.4), (0.95, 0.5), (0.8, 0.6), (0.8, 0.9),
                    (0.65, 0.95)]],
        "prompt": [[(0.05, 0.2), (0.4, 0.5), (0.05, 0.8)], [(0.5, 0.85), (0.95, 0.85)]],
        "grid": [[(0, 0.1), (1, 0.1), (1, 0.9), (0, 0.9), (0, 0.1)], [(0, 0.37), (1, 0.37)],
                 [(0, 0.63), (1, 0.63)], [(0.5, 0.1), (0.5, 0.9)]],
        "cylinder": [arc(0.5, 0.15, 0.5, 0.13, 0, 360, 24), [(0, 0.15), (0, 0.85)],
                     [(1, 0.15), (1, 0.85)], arc(0.5, 0.85, 0.5, 0.13, 0, 180),
                     arc(0.5, 0.5, 0.5, 0.13, 0, 180)],
        "sliders": [[(0, 0.2), (1, 0.2)], [(0, 0.5), (1, 0.5)], [(0, 0.8), (1, 0.8)],
                    arc(0.3, 0.2, 0.1, 0.08, 0, 360, 12), arc(0.7, 0.5, 0.1, 0.08, 0, 360, 12),
                    arc(0.45, 0.8, 0.1, 0.08, 0, 360, 12)],
        "branch": [[(0.25, 0.2), (0.25, 0.8)], arc(0.25, 0.1, 0.1, 0.08, 0, 360, 12),
                   arc(0.25, 0.9, 0.1, 0.08, 0, 360, 12), arc(0.75, 0.3, 0.1, 0.08, 0, 360, 12),
                   [(0.75, 0.38), (0.75, 0.5), (0.25, 0.75)]],
        "lock": [[(0.1, 0.45), (0.9, 0.45), (0.9, 0.95), (0.1, 0.95), (0.1, 0.45)],
                 [(0.25, 0.45)] + arc(0.5, 0.3, 0.25, 0.22, 180, 360) + [(0.75, 0.45)],
                 [(0.5, 0.62), (0.5, 0.78)]],
        "lines": [[(0, 0.1), (1, 0.1)], [(0, 0.37), (1, 0.37)], [(0, 0.63), (1, 0.63)],
                  [(0, 0.9), (0.6, 0.9)]],
        "image": [[(0, 0.9), (0.35, 0.45), (0.6, 0.75), (0.75, 0.6), (1, 0.9), (0, 0.9)],
                  arc(0.75, 0.2, 0.13, 0.11, 0, 360, 16)],
        "zip": [[(0.5, 0), (0.5, 0.6)], [(0.3, 0.1), (0.5, 0.1)], [(0.5, 0.25), (0.7, 0.25)],
                [(0.3, 0.4), (0.5, 0.4)], [(0.5, 0.55), (0.7, 0.55)],
                [(0.35, 0.65), (0.65, 0.65), (0.65, 0.95), (0.35, 0.95), (0.35, 0.65)]],
        "blank": [],
    }[name]
    x0, y0, x1, y1 = BOX
    return place(p, x0, y0, x1 - x0, y1 - y0)


# Code point -> mark: letters, or "@" and a picture name.
GLYPHS = {
    0xE649: "C",       # c
    0xE646: "C+",      # cpp, cc, cxx, h, hpp, hxx
    0xE606: "PY",      # py
    0xE68B: "RS",      # rs
    0xE627: "GO",      # go
    0xE66D: "J",       # java
    0xE634: "K",       # kt, kts
    0xE60C: "JS",      # js, mjs, cjs
    0xE628: "TS",      # ts
    0xE625: "JX",      # jsx, tsx
    0xE605: "RB",      # rb
    0xE608: "PH",      # php
    0xE620: "LU",      # lua
    0xE699: "SW",      # swift
    0xE683: "PS",      # ps1
    0xE691: "@prompt",  # sh, bash, zsh
    0xE60E: "@tags",   # html, htm
    0xE614: "#",       # css
    0xE603: "S#",      # scss, sass
    0xE6A0: "V",       # vue
    0xE697: "SV",      # svelte
    0xE60B: "@braces",  # json
    0xE6A8: "Y",       # yml, yaml
    0xE619: "X",       # xml
    0xE64A: "@grid",   # csv
    0xE64D: "@cylinder",  # sql, db, sqlite
    0xE615: "@sliders",   # toml, ini, conf, cfg
    0xE65D: "@branch",    # gitignore, gitattributes
    0xE672: "@lock",      # lock
    0xE609: "M",       # md, markdown
    0xE67D: "PD",      # pdf
    0xE6A5: "@lines",  # doc, docx, rtf, fb2, epub
    0xE60D: "@image",  # images
    0xE6AA: "@zip",    # archives
    0xE64E: "@blank",  # every other extension
}


def path_of(polylines):
    parts = []
    for line in polylines:
        parts.append("M" + " L".join("%.0f %.0f" % pt for pt in line))
    return " ".join(parts)


def svg(mark):
    lines = picture(mark[1:]) if mark.startswith("@") else letters(mark)
    body = ('  <path stroke-width="%d" d="%s"/>\n' % (PAGE_WIDTH, PAGE))
    if lines:
        body += '  <path stroke-width="%d" d="%s"/>\n' % (MARK_WIDTH, path_of(lines))
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">\n'
            '<g fill="none" stroke="#000" stroke-linecap="round" stroke-linejoin="round">\n'
            + body + '</g>\n</svg>\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    assert len(GLYPHS) == 35 and len(set(GLYPHS.values())) == 35
    for cp, mark in sorted(GLYPHS.items()):
        with open(os.path.join(OUT, "u%04X.svg" % cp), "w") as f:
            f.write(svg(mark))


if __name__ == "__main__":
    main()
