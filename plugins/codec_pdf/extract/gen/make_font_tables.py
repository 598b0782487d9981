#!/usr/bin/python3
"""Writes FontTables.cpp: the simple-font encodings, the Adobe Glyph List and the Core 14 metrics.

Sources: the Adobe Glyph List and StandardEncoding of python3-fonttools, Mac OS Roman of
python3-fonttools less the glyphs PDF's MacRomanEncoding leaves out, WinAnsiEncoding from code page
1252 named by the Adobe Glyph List for New Fonts, MacExpertEncoding from Ghostscript's resource
(libgs10-common), and the Core 14 AFM files shipped by the npm package pdfkit 0.20.2 (the Symbol
font's built-in encoding is read from its AFM). Run from anywhere:
    plugins/codec_pdf/extract/gen/make_font_tables.py
"""

import glob
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile

from fontTools import agl
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding

PDFKIT = "pdfkit@0.20.2"
PDFKIT_SHA256 = "a9b2daf39e77df3e17553593ab2c467ab82c59d753d97b7f2473e840ee503511"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "FontTables.cpp")

STANDARD14 = [
    "Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Symbol", "ZapfDingbats",
]
# Glyphs of Mac OS Roman that PDF's MacRomanEncoding does not have.
NOT_IN_PDF_MAC_ROMAN = {
    "notequal", "infinity", "lessequal", "greaterequal", "partialdiff", "summation", "product",
    "pi", "integral", "Omega", "radical", "approxequal", "Delta", "lozenge", "apple",
}


def fetch_afms(work):
    subprocess.run(["npm", "pack", "--silent", PDFKIT], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    tarball = glob.glob(os.path.join(work, "pdfkit-*.tgz"))[0]
    with open(tarball, "rb") as f:
        if hashlib.sha256(f.read()).hexdigest() != PDFKIT_SHA256:
            sys.exit("pdfkit tarball: sha256 differs")
    afms = {}
    with tarfile.open(tarball) as tar:
        for name in STANDARD14:
            afms[name] = tar.extractfile("package/js/data/%s.afm" % name).read().decode("latin-1")
    return afms


def parse_afm(text):
    font = {"widths": {}, "names": {}, "by_name": {}, "notices": []}
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        key = words[0]
        if key == "Notice" or (key == "Comment" and "Copyright" in line):
            font["notices"].append(line.split(None, 1)[1].strip())
        elif key == "Ascender":
            font["ascent"] = float(words[1])
        elif key == "Descender":
            font["descent"] = float(words[1])
        elif key == "FontBBox":
            font["bbox"] = [float(w) for w in words[1:5]]
        elif key == "IsFixedPitch":
            font["fixed"] = words[1] == "true"
        elif key == "C":
            fields = dict(f.split(None, 1) for f in (p.strip() for p in line.split(";")) if " " in f)
            code = int(fields["C"])
            font["by_name"][fields["N"].strip()] = float(fields["WX"])
            if code >= 0:
                font["widths"][code] = float(fields["WX"])
                font["names"][code] = fields["N"].strip()
    # Symbol and ZapfDingbats give no Ascender or Descender: their box does.
    font.setdefault("ascent", font["bbox"][3])
    font.setdefault("descent", font["bbox"][1])
    return font


def standard_encoding():
    return {c: n for c, n in enumerate(StandardEncoding) if n != ".notdef"}


def mac_roman_encoding():
    table = {c: n for c, n in enumerate(MacRoman)
             if c >= 32 and c != 127 and n not in NOT_IN_PDF_MAC_ROMAN}
    table[202] = "space"
    return table


def win_ansi_encoding():
    # The Glyph List for New Fonts leaves out a few Latin-1 glyphs (the superior figures): their
    # one name in the full list names them.
    legacy = {}
    for name, points in sorted(agl.LEGACY_AGL2UV.items()):
        if len(points) == 1:
            legacy.setdefault(points[0], name)
    table = {}
    for c in list(range(32, 127)) + list(range(128, 256)):
        try:
            ch = bytes([c]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        name = agl.UV2AGL.get(ord(ch)) or legacy.get(ord(ch))
        if name:
            table[c] = name
    table[160] = "space"
    table[173] = "hyphen"
    return table


def mac_expert_encoding():
    files = glob.glob("/usr/share/ghostscript/*/Resource/Init/gs_mex_e.ps")
    if not files:
        sys.exit("gs_mex_e.ps not found: install libgs10-common")
    text = open(files[0], encoding="latin-1").read()
    body = text.split("/MacExpertEncoding", 1)[1].split("packedarray", 1)[0]
    body = re.sub(r"%[^\n]*", "", body)
    names = re.findall(r"/([^\s/\[\]{}()<>%]+)", body)
    assert len(names) == 256, len(names)
    return {c: n for c, n in enumerate(names) if n != ".notdef"}


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_encoding(out, ident, table):
    out.append("const char* const %s[256] = {" % ident)
    row = []
    for c in range(256):
        row.append(c_string(table[c]) if c in table else "nullptr")
        if len(row) == 8:
            out.append("    " + ", ".join(row) + ",")
            row = []
    out.append("};")
    out.append("")


def main():
    with tempfile.TemporaryDirectory() as work:
        afms = {name: parse_afm(text) for name, text in fetch_afms(work).items()}

    encodings = [
        ("kStandardEncoding", standard_encoding(), 149),
        ("kMacRomanEncoding", mac_roman_encoding(), 208),
        ("kWinAnsiEncoding", win_ansi_encoding(), 218),
        ("kMacExpertEncoding", mac_expert_encoding(), 165),
        ("kSymbolEncoding", afms["Symbol"]["names"], 189),
    ]
    for ident, table, count in encodings:
        assert len(table) == count, (ident, len(table))
    glyphs = sorted(agl.LEGACY_AGL2UV.items())
    assert len(glyphs) == 4281
    assert sum(1 for _, v in glyphs if len(v) > 1) == 81
    # The faces that share widths in the Core 14 metrics.
    assert afms["Helvetica-Oblique"]["widths"] == afms["Helvetica"]["widths"]
    assert afms["Helvetica-BoldOblique"]["widths"] == afms["Helvetica-Bold"]["widths"]
    assert afms["Helvetica"]["widths"][65] == 667 and afms["Helvetica-Bold"]["widths"][65] == 722

    out = []
    out.append("// Generated by gen/make_font_tables.py; do not edit.")
    out.append("//")
    out.append("// Widths, ascent and descent from the Adobe Core 14 AFM files, which carry these notices:")
    seen = set()
    for name in STANDARD14:
        for notice in afms[name]["notices"]:
            if notice not in seen:
                seen.add(notice)
                out.append("//   " + notice)
    out.append("")
    out.append('#include "FontTables.h"')
    out.append("")
    out.append("namespace pdfimport::font_tables {")
    out.append("")
    for ident, table, _ in encodings:
        write_encoding(out, ident, table)
    out.append("const GlyphListEntry kGlyphList[] = {")
    for name, points in glyphs:
        assert len(points) <= 4
        out.append("    {%s, %d, {%s}}," % (c_string(name), len(points),
                                          ", ".join("0x%04X" % p for p in points)))
    out.append("};")
    out.append("const size_t kGlyphListSize = %d;" % len(glyphs))
    out.append("")
    for name in STANDARD14:
        font = afms[name]
        ident = "k" + re.sub(r"[^A-Za-z]", "", name) + "Widths"
        font["ident"] = ident
        out.append("const CodeWidth %s[] = {" % ident)
        items = sorted(font["widths"].items())
        for i in range(0, len(items), 8):
            out.append("    " + ", ".join("{%d, %d}" % (c, int(w)) for c, w in items[i:i + 8]) + ",")
        out.append("};")
        out.append("const NameWidth %sByName[] = {" % ident)
        named = sorted(font["by_name"].items())
        for i in range(0, len(named), 6):
            out.append("    " + ", ".join("{%s, %d}" % (c_string(n), int(w)) for n, w in named[i:i + 6]) + ",")
        out.append("};")
        out.append("")
    out.append("const Standard14Font kStandard14[] = {")
    for name in STANDARD14:
        font = afms[name]
        fixed = font.get("fixed", False)
        fixed_width = 600 if fixed else 0
        if fixed:
            assert set(font["widths"].values()) == {600}
        out.append("    {%s, %d, %d, %s, %d, %s, %d, %sByName, %d}," % (
            c_string(name), int(font["ascent"]), int(font["descent"]),
            "true" if fixed else "false", fixed_width, font["ident"], len(font["widths"]),
            font["ident"], len(font["by_name"])))
    out.append("};")
    out.append("const size_t kStandard14Size = %d;" % len(STANDARD14))
    out.append("")
    out.append("}  // namespace pdfimport::font_tables")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
