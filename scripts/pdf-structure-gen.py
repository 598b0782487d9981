#!/usr/bin/env python3
"""Writes flat ODT documents of known structure with their truth as JSON, and converts each
with LibreOffice to PDF twice: tagged (NAME.tagged.pdf) and untagged (NAME.pdf).

Usage: pdf-structure-gen.py OUT_DIR [--seeds 1,2,3] [--no-pdf | --untagged-only] [--chapters N]
                             [--centred]

Each document has numbered headings H1 to H3, justified paragraphs, nested bullet and numbered
lists, footnotes, a running header and a "Page N" footer; the seed decides the words, the font,
the lengths, whether a two-column section is present and whether the contents and a captioned
figure are. The truth lists the body blocks in reading order (kind, level, text; list items also
their list, list kind, number style and shown number; paragraphs of the two-column section
"columns": 2); notes are listed apart.

--centred adds a centred paragraph of three short lines after the first paragraph of every
chapter (truth "align": "center"); its words come from a generator of their own, so the other
draws, and the documents made without the option, stay as they were.
"""
import argparse
import base64
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from xml.sax.saxutils import escape

WORDS = (
    "alpha beta gamma delta river stone garden window silver market number paper orange "
    "table mountain quiet rapid system method value measure record signal pattern field "
    "document reader column letter option border spring winter summer autumn engine circle "
    "history science lantern harbour bridge forest meadow castle pocket village morning "
    "evening shadow mirror thunder ribbon anchor basket candle feather marble velvet"
).split()
FONTS = ["Liberation Serif", "Liberation Sans", "DejaVu Serif", "DejaVu Sans"]

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
)


def png(width=48, height=32):
    raw = b"".join(
        b"\x00" + b"".join(bytes((x * 5 % 256, y * 8 % 256, 160)) for x in range(width))
        for y in range(height)
    )

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                              0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Doc:
    def __init__(self, seed, chapters=0, centred=False):
        self.rng = random.Random(seed)
        self.centred = random.Random(seed * 7919 + 17) if centred else None
        self.chapters = chapters
        self.seed = seed
        self.body = []
        self.truth = []
        self.notes = []
        self.note_id = 0
        self.list_id = 0

    def words(self, lo, hi):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(lo, hi)))

    def sentence(self):
        s = self.words(6, 14)
        return s[0].upper() + s[1:] + "."

    def add(self, kind, text, level=0, xml=None):
        self.truth.append({"kind": kind, "level": level, "text": text})
        if xml is not None:
            self.body.append(xml)

    def paragraph(self, with_note=False):
        text = " ".join(self.sentence() for _ in range(self.rng.randint(2, 5)))
        xml = escape(text)
        if with_note:
            self.note_id += 1
            note = "Note " + self.sentence()
            self.notes.append(note)
            xml += ('<text:note text:id="ftn%d" text:note-class="footnote"><text:note-citation>'
                    '%d</text:note-citation><text:note-body><text:p text:style-name="Footnote">'
                    '%s</text:p></text:note-body></text:note>' % (self.note_id, self.note_id,
                                                                   escape(note)))
        self.add("p", text, 0, '<text:p text:style-name="Body">%s</text:p>' % xml)

    def centred_paragraph(self):
        """Three lines of different word counts, broken by hand and centred."""
        rng = self.centred
        lines = []
        for count in rng.sample([2, 3, 4, 5, 6, 7], 3):
            line = " ".join(rng.choice(WORDS) for _ in range(count))
            lines.append(line[0].upper() + line[1:])
        self.add("p", " ".join(lines), 0,
                 '<text:p text:style-name="Centred">%s</text:p>' %
                 "<text:line-break/>".join(escape(line) for line in lines))
        self.truth[-1]["align"] = "center"

    def heading(self, level, number):
        text = "%s %s" % (number, self.words(2, 4).title())
        self.add("h%d" % level, text, level,
                 '<text:h text:style-name="H%d" text:outline-level="%d">%s</text:h>' %
                 (level, level, escape(text)))
        return text

    def items(self, style, depth, level=1):
        if level == 1:
            self.list_id += 1
        xml = '<text:list text:style-name="%s">' % style if level == 1 else "<text:list>"
        for number in range(1, self.rng.randint(2, 4) + 1):
            text = self.words(3, 9)
            self.add("li", text, level)
            # Numbered lists show 1, 2, ... at level 1 and a, b, ... at level 2.
            self.truth[-1].update({"list": self.list_id, "list_kind": 1 if style == "LN" else 0,
                                   "style": level - 1 if style == "LN" else 0,
                                   "number": number})
            xml += '<text:list-item><text:p text:style-name="%s">%s</text:p>' % (
                "ListB" if style == "LB" else "ListN", escape(text))
            if level < depth and self.rng.random() < 0.5:
                xml += self.items(style, depth, level + 1)
            xml += "</text:list-item>"
        return xml + "</text:list>"

    def build(self):
        rng = self.rng
        headings = []
        has_contents = rng.random() < 0.6
        has_columns = rng.random() < 0.7
        has_figure = rng.random() < 0.6
        contents_at = len(self.body)
        truth_contents_at = len(self.truth)
        # --chapters makes long documents (benchmarks); the same draws are made either way.
        chapters = rng.randint(2, 4)
        for chapter in range(1, (self.chapters or chapters) + 1):
            headings.append(self.heading(1, "%d" % chapter))
            self.paragraph(with_note=chapter == 1)
            if self.centred:
                self.centred_paragraph()
            for section in range(1, rng.randint(1, 3) + 1):
                headings.append(self.heading(2, "%d.%d" % (chapter, section)))
                self.paragraph()
                if rng.random() < 0.5:
                    headings.append(self.heading(3, "%d.%d.1" % (chapter, section)))
                    self.paragraph(with_note=rng.random() < 0.3)
                self.body.append(self.items("LB" if rng.random() < 0.5 else "LN", 2))
                self.paragraph()
            if has_columns and chapter == 1:
                start = len(self.body)
                for _ in range(3):
                    self.paragraph()
                    self.truth[-1]["columns"] = 2
                inner = "".join(self.body[start:])
                del self.body[start:]
                self.body.append('<text:section text:style-name="Cols" text:name="Columns">%s'
                                 '</text:section>' % inner)
            if has_figure and chapter == 1:
                image = base64.b64encode(png()).decode()
                caption = "Figure 1: " + self.words(3, 6)
                self.body.append(
                    '<text:p text:style-name="Standard"><draw:frame draw:name="Image1" '
                    'text:anchor-type="as-char" svg:width="4cm" svg:height="2.7cm">'
                    '<draw:image><office:binary-data>%s</office:binary-data></draw:image>'
                    '</draw:frame></text:p>' % image)
                self.add("caption", caption, 0,
                         '<text:p text:style-name="Caption">%s</text:p>' % escape(caption))
        if has_contents:
            entries = []
            xml = ('<text:table-of-content text:style-name="Sect" text:name="Contents">'
                   '<text:table-of-content-source text:outline-level="3"/><text:index-body>'
                   '<text:p text:style-name="ContentsHeading">Contents</text:p>')
            for n, title in enumerate(headings):
                entries.append({"kind": "toc", "level": title.count(".") + 1,
                                "text": "%s %d" % (title, n // 3 + 1)})
                xml += ('<text:p text:style-name="Contents%d">%s<text:tab/>%d</text:p>' %
                        (title.count(".") + 1, escape(title), n // 3 + 1))
            xml += "</text:index-body></text:table-of-content>"
            self.body.insert(contents_at, xml)
            self.truth[truth_contents_at:truth_contents_at] = (
                [{"kind": "p", "level": 0, "text": "Contents"}] + entries)
        font = rng.choice(FONTS)
        return self.xml(font), {"seed": self.seed, "font": font, "two_columns": has_columns,
                                "contents": has_contents, "figure": has_figure,
                                "blocks": self.truth, "notes": self.notes}

    def xml(self, font):
        def bullet(level, char):
            return ('<text:list-level-style-bullet text:level="%d" text:bullet-char="%s">'
                    '<style:list-level-properties text:list-level-position-and-space-mode='
                    '"label-alignment"><style:list-level-label-alignment text:label-followed-by='
                    '"listtab" text:list-tab-stop-position="%.2fcm" fo:text-indent="-0.6cm" '
                    'fo:margin-left="%.2fcm"/></style:list-level-properties>'
                    '</text:list-level-style-bullet>' % (level, char, 0.8 * level + 0.6,
                                                         0.8 * level + 0.6))

        def number(level, fmt):
            return ('<text:list-level-style-number text:level="%d" style:num-suffix="." '
                    'style:num-format="%s"><style:list-level-properties '
                    'text:list-level-position-and-space-mode="label-alignment">'
                    '<style:list-level-label-alignment text:label-followed-by="listtab" '
                    'text:list-tab-stop-position="%.2fcm" fo:text-indent="-0.6cm" '
                    'fo:margin-left="%.2fcm"/></style:list-level-properties>'
                    '</text:list-level-style-number>' % (level, fmt, 0.8 * level + 0.6,
                                                         0.8 * level + 0.6))

        def pstyle(name, size, extra="", parent="Standard", list_style=None, weight="normal"):
            ls = ' style:list-style-name="%s"' % list_style if list_style else ""
            return ('<style:style style:name="%s" style:family="paragraph" '
                    'style:parent-style-name="%s"%s><style:paragraph-properties %s/>'
                    '<style:text-properties fo:font-size="%spt" fo:font-weight="%s"/>'
                    '</style:style>' % (name, parent, ls, extra, size, weight))

        styles = (
            '<style:style style:name="Standard" style:family="paragraph">'
            '<style:text-properties style:font-name="F" fo:font-size="11pt"/></style:style>' +
            pstyle("Body", 11, 'fo:text-align="justify" fo:margin-bottom="0.2cm"') +
            (pstyle("Centred", 11, 'fo:text-align="center" fo:margin-top="0.3cm" '
                    'fo:margin-bottom="0.4cm"') if self.centred else "") +
            pstyle("ListB", 11, 'fo:margin-bottom="0.05cm"', list_style="LB") +
            pstyle("ListN", 11, 'fo:margin-bottom="0.05cm"', list_style="LN") +
            pstyle("Footnote", 9) + pstyle("Header", 9) + pstyle("Footer", 9) +
            pstyle("Caption", 9, 'fo:margin-bottom="0.3cm"') +
            pstyle("ContentsHeading", 14, 'fo:margin-bottom="0.2cm"', weight="bold") +
            "".join(pstyle("Contents%d" % i, 11, 'fo:margin-left="%.1fcm"' % (0.5 * (i - 1)))
                    for i in (1, 2, 3)) +
            "".join('<style:style style:name="H%d" style:display-name="Heading %d" '
                    'style:family="paragraph" style:parent-style-name="Standard" '
                    'style:default-outline-level="%d"><style:paragraph-properties '
                    'fo:margin-top="0.4cm" fo:margin-bottom="0.2cm" fo:keep-with-next="always"/>'
                    '<style:text-properties fo:font-size="%dpt" fo:font-weight="bold"/>'
                    '</style:style>' % (i, i, i, size) for i, size in ((1, 18), (2, 14), (3, 12))))
        auto = (
            '<style:page-layout style:name="pm1"><style:page-layout-properties '
            'fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="1.5cm" '
            'fo:margin-bottom="1.5cm" fo:margin-left="2cm" fo:margin-right="2cm"/>'
            '<style:header-style><style:header-footer-properties fo:min-height="0.8cm"/>'
            '</style:header-style><style:footer-style><style:header-footer-properties '
            'fo:min-height="0.8cm"/></style:footer-style></style:page-layout>'
            '<style:style style:name="Cols" style:family="section"><style:section-properties>'
            '<style:columns fo:column-count="2" fo:column-gap="1cm"/></style:section-properties>'
            '</style:style><style:style style:name="Sect" style:family="section"/>'
            '<text:list-style style:name="LB">%s%s</text:list-style>'
            '<text:list-style style:name="LN">%s%s</text:list-style>' %
            (bullet(1, "\u2022"), bullet(2, "\u25e6"), number(1, "1"), number(2, "a")))
        master = (
            '<style:master-page style:name="Standard" style:page-layout-name="pm1">'
            '<style:header><text:p text:style-name="Header">Known structure %d</text:p>'
            '</style:header><style:footer><text:p text:style-name="Footer">Page '
            '<text:page-number text:select-page="current">1</text:page-number></text:p>'
            '</style:footer></style:master-page>' % self.seed)
        return (
            '<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:font-face-decls>'
            '<style:font-face style:name="F" svg:font-family="&apos;%s&apos;"/>'
            '</office:font-face-decls><office:styles>%s</office:styles><office:automatic-styles>'
            '%s</office:automatic-styles><office:master-styles>%s</office:master-styles>'
            '<office:body><office:text>%s</office:text></office:body></office:document>\n' %
            (NS, font, styles, auto, master, "".join(self.body)))


def convert(fodt, out_pdf, tagged):
    """One soffice start with a fresh profile; a first start may exit 81, then it is retried."""
    flag = "true" if tagged else "false"
    spec = 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"%s"}}' % flag
    with tempfile.TemporaryDirectory() as profile, tempfile.TemporaryDirectory() as out:
        for _ in range(3):
            proc = subprocess.run(
                ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                 "--convert-to", spec, "--outdir", out, fodt],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            made = os.path.join(out, os.path.splitext(os.path.basename(fodt))[0] + ".pdf")
            if proc.returncode == 0 and os.path.exists(made):
                shutil.move(made, out_pdf)
                return
            if proc.returncode != 81:
                time.sleep(0.5)
        raise RuntimeError("soffice failed on %s" % fodt)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seeds", default="1,2")
    parser.add_argument("--no-pdf", action="store_true")
    parser.add_argument("--untagged-only", action="store_true")
    parser.add_argument("--chapters", type=int, default=0)
    parser.add_argument("--centred", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for seed in [int(s) for s in args.seeds.split(",") if s]:
        name = os.path.join(args.out, "known-%d" % seed)
        xml, truth = Doc(seed, args.chapters, args.centred).build()
        with open(name + ".fodt", "w", encoding="utf-8") as f:
            f.write(xml)
        with open(name + ".json", "w", encoding="utf-8") as f:
            json.dump(truth, f, ensure_ascii=False, indent=1)
        if not args.no_pdf:
            convert(name + ".fodt", name + ".pdf", tagged=False)
            if not args.untagged_only:
                convert(name + ".fodt", name + ".tagged.pdf", tagged=True)
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
