"""Builds the icon font "Qel Symbols" from scripts/icon-font/glyphs/uXXXX.svg.

Run with fontforge (package fontforge-nox), which only the person changing the glyphs needs; the
build uses the committed TTF:
    SOURCE_DATE_EPOCH=0 fontforge -script scripts/build_icon_font.py [output.ttf]
The font holds .notdef, space and the glyphs of the folder and nothing else, so it can never stand
in for text.
"""
import glob
import os
import sys

import fontforge

HERE = os.path.dirname(os.path.abspath(__file__))
GLYPHS = os.path.join(HERE, "icon-font", "glyphs")
DEFAULT_OUT = os.path.join(HERE, "..", "app", "resources", "fonts", "QelSymbols.ttf")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = 1000
    font.ascent = 800
    font.descent = 200
    font.familyname = "Qel Symbols"
    font.fontname = "QelSymbols"
    font.fullname = "Qel Symbols"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "File-type badges of the Qel editor"

    notdef = font.createChar(-1, ".notdef")
    pen = notdef.glyphPen()
    for x0, y0, x1, y1, d in ((100, -100, 600, 700, 1), (160, -40, 540, 640, -1)):
        pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if d < 0:
            pts.reverse()
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    pen = None
    notdef.width = 700

    space = font.createChar(0x20, "space")
    space.width = 1000

    files = sorted(glob.glob(os.path.join(GLYPHS, "u*.svg")))
    for path in files:
        cp = int(os.path.basename(path)[1:-4], 16)
        glyph = font.createChar(cp, "uni%04X" % cp)
        glyph.importOutlines(path)
        glyph.removeOverlap()
        glyph.correctDirection()
        glyph.round()
        glyph.width = 1000

    # Absolute metrics (fontforge adds them to the bounding box otherwise): one em, no line gap.
    font.os2_winascent_add = False
    font.os2_windescent_add = False
    font.os2_typoascent_add = False
    font.os2_typodescent_add = False
    font.hhea_ascent_add = False
    font.hhea_descent_add = False
    font.os2_use_typo_metrics = True
    font.os2_winascent = 800
    font.os2_windescent = 200
    font.os2_typoascent = 800
    font.os2_typodescent = -200
    font.os2_typolinegap = 0
    font.hhea_ascent = 800
    font.hhea_descent = -200
    font.hhea_linegap = 0
    font.generate(out)
    print("%s: %d glyphs" % (out, len(files)))


main()
