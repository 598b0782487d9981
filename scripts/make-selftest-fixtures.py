#!/usr/bin/env python3
"""Writes the self-test's fixture files into app/resources/selftest/ (compiled into the program as
":/selftest/"). The files are committed; run this again only to change them. It needs ImageMagick's
`convert` for the baseline JPEG of sample-jpeg.pdf.

Usage: scripts/make-selftest-fixtures.py [output folder]
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "app", "resources", "selftest")

# The fixtures' fixed sizes, which the tests check too; the script fails rather than
# writing anything else.
SIZES = {
    "sample.md": 30,
    "sample.csv": 26,
    "cp1251.txt": 260,
    "sample.pdf": 329,
    "sample-jpeg.pdf": 7873,
}


def pdf(objects, size=None, binary=True):
    """A PDF 1.4 of the numbered objects (bytes without "N 0 obj"), with a correct cross-reference
    table; padded by a comment line before the table to `size` bytes when given. `binary` adds
    the comment of high bytes that tells transfer programs the file is binary."""
    head = b"%PDF-1.4\n" + (b"%\xe2\xe3\xcf\xd3\n" if binary else b"")

    def build(pad):
        body = bytearray(head)
        offsets = []
        for number, content in enumerate(objects, start=1):
            offsets.append(len(body))
            body += b"%d 0 obj\n" % number + content + b"\nendobj\n"
        if pad > 0:
            # A comment of at least "%" and a line feed.
            body += b"%" + b"0" * (pad - 2) + b"\n"
        xref = len(body)
        body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
        for offset in offsets:
            body += b"%010d 00000 n \n" % offset
        body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(objects) + 1, xref)
        return bytes(body)

    plain = build(0)
    if size is None or len(plain) == size:
        return plain
    pad = size - len(plain)
    if pad < 2:
        raise ValueError("PDF of %d bytes does not fit in %d" % (len(plain), size))
    padded = build(pad)
    # The table's offsets keep their width, so only the startxref number can change the length.
    while len(padded) != size:
        pad += size - len(padded)
        padded = build(pad)
    return padded


def sample_pdf():
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
    ], SIZES["sample.pdf"], binary=False)


def baseline_jpeg(quality):
    return subprocess.run(
        ["convert", "-size", "480x200", "gradient:#2a6fdb-#f2c14e",
         "-fill", "#ffffff", "-draw", "circle 120,100 120,40",
         "-fill", "#1b1b1b", "-draw", "rectangle 260,50 420,150",
         "-strip", "-interlace", "none", "-sampling-factor", "2x2", "-colorspace", "sRGB",
         "-type", "TrueColor", "-quality", str(quality), "jpeg:-"],
        check=True, stdout=subprocess.PIPE).stdout


def jpeg_pdf(jpeg):
    text = b"BT /F1 48 Tf 72 680 Td (JPEG) Tj ET\nq 480 0 0 200 66 400 cm /Im1 Do Q\n"
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /XObject /Subtype /Image /Width 480 /Height 200 /ColorSpace /DeviceRGB"
        b" /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg +
        b"\nendstream",
    ]


def sample_jpeg_pdf():
    # The best quality whose file still fits the size.
    for quality in range(95, 40, -5):
        try:
            return pdf(jpeg_pdf(baseline_jpeg(quality)), SIZES["sample-jpeg.pdf"])
        except ValueError:
            continue
    raise SystemExit("no JPEG quality fits sample-jpeg.pdf")


def cp1251_text():
    # Pangrams, so every letter of the alphabet is there: the encoding guess sees them all.
    lines = [
        "Съешь же ещё этих мягких французских булок, да выпей чаю.",
        "Широкая электрификация южных губерний даст мощный толчок подъёму.",
        "Любя, съешь щипцы, — вздохнёт мэр, — кайф жгуч.",
        "Эх, чужак, общий съём цен шляп (юфть) — вдрызг! Проверка чтения в кодировке cp1251.",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("cp1251")


def main():
    files = {
        "sample.md": b"# Self-test\n\nPlain paragraph.\n",
        "sample.csv": b"name,count\nalpha,1\nbeta,2\n",
        "cp1251.txt": cp1251_text(),
        "sample.pdf": sample_pdf(),
        "sample-jpeg.pdf": sample_jpeg_pdf(),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in files.items():
        if len(data) != SIZES[name]:
            raise SystemExit("%s: %d bytes, expected %d" % (name, len(data), SIZES[name]))
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print("%s %d" % (name, len(data)))


if __name__ == "__main__":
    main()
