#!/usr/bin/python3
"""Writes the PDF tab's fixtures into the folder given: small documents with known links, text
and page trees, laid out so that a test knows where every word and link lies.

links.pdf      page 1 a contents page naming five anchors, with one link per kind (fragments, one
               matching nothing, about:blank#, a page, a named destination, https, file:,
               relative, GoToR, Launch); pages 2-6 open with the five headings
no_text.pdf    nine pages, text only on the ninth; its information names a creator and no date
deep_tree.pdf  a page tree 200,000 levels deep
names_cycle.pdf a /Names /Dests tree whose kids point back at themselves, and a link into it
late_hit.pdf   forty pages of filler text; the only "zebra" stands on page 35
no_pages.pdf   a page tree without pages
"""
import sys
import zlib

W, H = 300, 400


class Pdf:
    def __init__(self):
        self.objects = {}

    def add(self, number, body):
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")

    def stream(self, number, data, extra=""):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.add(number, b"<< /Length %d %s>>\nstream\n" % (len(data), extra.encode()) + data +
                 b"\nendstream")

    def write(self, path, root=1, info=None):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        top = max(self.objects)
        for n in sorted(self.objects):
            offsets[n] = len(out)
            out += b"%d 0 obj\n" % n + self.objects[n] + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (top + 1)
        for n in range(1, top + 1):
            if n in offsets:
                out += b"%010d 00000 n \n" % offsets[n]
            else:
                out += b"0000000000 65535 f \n"
        extra = b" /Info %d 0 R" % info if info else b""
        out += b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (
            top + 1, root, extra, xref)
        with open(path, "wb") as f:
            f.write(out)


def text_ops(lines):
    """lines: (x, y, size, text) in PDF coordinates (origin bottom left)."""
    ops = ["BT"]
    for x, y, size, text in lines:
        ops.append("/F1 %d Tf 1 0 0 1 %d %d Tm (%s) Tj" % (size, x, y, text))
    ops.append("ET")
    return "\n".join(ops)


def font(pdf, number):
    pdf.add(number, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                    "/WinAnsiEncoding >>")


def links_pdf(path):
    pdf = Pdf()
    font(pdf, 3)
    headings = ["Intro", "Methods", "Results", "Discussion", "Summary"]
    page_numbers = [10 + 2 * i for i in range(6)]  # page objects; contents at +1
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>")
    pdf.add(2, "<< /Type /Pages /Count 6 /Kids [%s] >>" %
            " ".join("%d 0 R" % n for n in page_numbers))
    pdf.add(4, "<< /Names [(sec.five) [%d 0 R /XYZ 20 300 0]] >>" % page_numbers[5])
    # Contents page: one line per link, each link's rectangle around its words.
    rows = [("Intro", "#intro"), ("Methods", "#methods"), ("Results", "about:blank#results"),
            ("Discussion", "#discussion"), ("Summary", "#summary"), ("Nowhere", "#nowhere"),
            ("Page five", None), ("Named five", None), ("Website", "https://example.org/qel"),
            ("Program", "file:///bin/true"), ("Relative", "other.pdf#intro"),
            ("Remote", None), ("Launch", None)]
    lines = []
    annots = []
    number = 40
    for i, (label, uri) in enumerate(rows):
        y = 360 - 26 * i
        lines.append((30, y, 14, label))
        rect = "[28 %d 130 %d]" % (y - 4, y + 14)
        if label == "Page five":
            action = "/Dest [%d 0 R /XYZ 0 400 0]" % page_numbers[5]
        elif label == "Named five":
            action = "/A << /S /GoTo /D (sec.five) >>"
        elif label == "Remote":
            action = "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>"
        elif label == "Launch":
            action = "/A << /S /Launch /F (/bin/true) >>"
        else:
            action = "/A << /S /URI /URI (%s) >>" % uri
        pdf.add(number, "<< /Type /Annot /Subtype /Link /Rect %s /Border [0 0 0] %s >>" %
                (rect, action))
        annots.append("%d 0 R" % number)
        number += 1
    contents = [text_ops(lines)]
    for i, n in enumerate(page_numbers):
        if i == 0:
            body = contents[0]
            extra = " /Annots [%s]" % " ".join(annots)
        else:
            body = text_ops([(30, 360, 20, headings[i - 1] if i <= 5 else "Five"),
                             (30, 320, 12, "Page %d of the fixture" % (i + 1))])
            extra = ""
        pdf.stream(n + 1, body)
        pdf.add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                   "/Resources << /Font << /F1 3 0 R >> >>%s >>" % (W, H, n + 1, extra))
    # The sixth page opens with "Five": the heading list above has five entries.
    pdf.write(path)


def no_text_pdf(path):
    pdf = Pdf()
    font(pdf, 3)
    pages = [10 + 2 * i for i in range(9)]
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(2, "<< /Type /Pages /Count 9 /Kids [%s] >>" % " ".join("%d 0 R" % n for n in pages))
    for i, n in enumerate(pages):
        body = text_ops([(30, 360, 20, "Only here")]) if i == 8 else "0 0 1 rg 20 20 100 100 re f"
        pdf.stream(n + 1, body)
        pdf.add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                   "/Resources << /Font << /F1 3 0 R >> >> >>" % (W, H, n + 1))
    pdf.add(5, "<< /Creator (Flatbed Scanner) >>")
    pdf.write(path, info=5)


def deep_tree_pdf(path, levels=200000):
    pdf = Pdf()
    font(pdf, 3)
    pdf.add(1, "<< /Type /Catalog /Pages 10 0 R >>")
    first = 10
    for level in range(levels):
        n = first + level
        parent = "" if level == 0 else " /Parent %d 0 R" % (n - 1)
        pdf.add(n, "<< /Type /Pages /Count 1 /Kids [%d 0 R]%s >>" % (n + 1, parent))
    leaf = first + levels
    pdf.stream(leaf + 1, text_ops([(30, 360, 20, "Deep")]))
    pdf.add(leaf, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                  "/Resources << /Font << /F1 3 0 R >> >> >>" % (leaf - 1, W, H, leaf + 1))
    pdf.write(path)


def names_cycle_pdf(path):
    pdf = Pdf()
    font(pdf, 3)
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>")
    pdf.add(2, "<< /Type /Pages /Count 1 /Kids [10 0 R] >>")
    pdf.add(4, "<< /Kids [5 0 R 4 0 R] >>")
    pdf.add(5, "<< /Kids [4 0 R 5 0 R] >>")
    pdf.add(40, "<< /Type /Annot /Subtype /Link /Rect [28 340 130 380] /A << /S /GoTo "
                "/D (missing) >> >>")
    pdf.add(41, "<< /Type /Annot /Subtype /Link /Rect [28 300 130 330] /A << /S /URI "
                "/URI (https://example.org/cycle) >> >>")
    pdf.stream(11, text_ops([(30, 360, 20, "Cycle")]))
    pdf.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 11 0 R "
                "/Resources << /Font << /F1 3 0 R >> >> /Annots [40 0 R 41 0 R] >>" % (W, H))
    pdf.write(path)


def late_hit_pdf(path, count=40, hit=35):
    pdf = Pdf()
    font(pdf, 3)
    pages = [10 + 2 * i for i in range(count)]
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(2, "<< /Type /Pages /Count %d /Kids [%s] >>" %
            (count, " ".join("%d 0 R" % n for n in pages)))
    for i, n in enumerate(pages):
        words = "A zebra crossed here" if i + 1 == hit else "Filler text of page %d" % (i + 1)
        pdf.stream(n + 1, text_ops([(30, 360, 20, words)]))
        pdf.add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                   "/Resources << /Font << /F1 3 0 R >> >> >>" % (W, H, n + 1))
    pdf.write(path)


def no_pages_pdf(path):
    pdf = Pdf()
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(2, "<< /Type /Pages /Count 0 /Kids [] >>")
    pdf.write(path)


def main():
    out = sys.argv[1]
    links_pdf(out + "/links.pdf")
    no_text_pdf(out + "/no_text.pdf")
    deep_tree_pdf(out + "/deep_tree.pdf")
    names_cycle_pdf(out + "/names_cycle.pdf")
    late_hit_pdf(out + "/late_hit.pdf")
    no_pages_pdf(out + "/no_pages.pdf")


if __name__ == "__main__":
    main()
