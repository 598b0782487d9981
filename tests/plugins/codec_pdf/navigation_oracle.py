#!/usr/bin/env python3
"""Prints the outline, the web links and the named destinations of a PDF as qpdf and pdfinfo see
them, one record a line, tab-separated:

  O depth page y title     outline entry in reading order (page 0-based, -1 when unresolved;
                           y the destination's top or "null")
  L page url               a URI link (page 0-based), in pdfinfo -url order
  D page y name            a named destination as pdfinfo -dests lists it (y "null" unless XYZ,
                           FitH or FitBH)
"""
import json
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def main(path):
    data = json.loads(run("qpdf", "--json", "--json-key=outlines", "--json-key=pages", path))
    pages = {p["object"]: i for i, p in enumerate(data["pages"])}

    def walk(items, depth):
        for item in items:
            dest = item.get("dest")
            if isinstance(dest, dict):
                dest = dest.get("/D")
            page, y = -1, "null"
            if isinstance(dest, list) and len(dest) >= 2:
                target = dest[0]
                if isinstance(target, str) and target in pages:
                    page = pages[target]
                elif isinstance(target, int) and 0 <= target < len(pages):
                    page = target
                if page >= 0 and dest[1] == "/XYZ" and len(dest) > 3 and dest[3] is not None:
                    y = repr(float(dest[3]))
                elif page >= 0 and dest[1] in ("/FitH", "/FitBH") and len(dest) > 2 \
                        and dest[2] is not None:
                    y = repr(float(dest[2]))
            title = item.get("title", "").replace("\t", " ").replace("\n", " ")
            print(f"O\t{depth}\t{page}\t{y}\t{title}")
            walk(item.get("kids", []), depth + 1)

    walk(data["outlines"], 1)

    for line in run("pdfinfo", "-url", path).decode("utf-8", "replace").splitlines()[1:]:
        m = re.match(r"\s*(\d+)\s+\S+\s+(.*)$", line)
        if m:
            print(f"L\t{int(m.group(1)) - 1}\t{m.group(2)}")

    for line in run("pdfinfo", "-dests", path).decode("utf-8", "replace").splitlines()[1:]:
        m = re.match(r'\s*(\d+)\s+\[\s*(\w+)([^\]]*)\]\s+"(.*)"$', line)
        if not m:
            continue
        numbers = m.group(3).split()
        y = "null"
        if m.group(2) == "XYZ" and len(numbers) >= 2 and numbers[1] != "null":
            y = numbers[1]
        elif m.group(2) in ("FitH", "FitBH") and numbers and numbers[0] != "null":
            y = numbers[0]
        print(f"D\t{int(m.group(1)) - 1}\t{y}\t{m.group(4)}")


if __name__ == "__main__":
    main(sys.argv[1])
