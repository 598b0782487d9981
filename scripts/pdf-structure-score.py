#!/usr/bin/env python3
"""Scores the reading order of a recovered text against the truth of a generated document
(scripts/pdf-structure-gen.py), or against another text.

Usage:
  pdf-structure-score.py TRUTH.json OUTPUT            OUTPUT: .html body or plain text
  pdf-structure-score.py TRUTH.json --pdftotext X.pdf  scores pdftotext on the same file
  pdf-structure-score.py --text A.txt B.txt            agreement of B with A (no truth)

Text is normalised with NFKC, case folding and punctuation to space, then split into words.
Word-order LCS: recall = |LCS| / |truth words|, precision = |LCS| / |output words|; the truth's
notes are left out. Prints one JSON object.
"""
import html
import json
import re
import subprocess
import sys
import unicodedata


def normalise(text):
    text = unicodedata.normalize("NFKC", text).casefold()
    text = "".join(" " if unicodedata.category(c)[0] in "PSZC" else c for c in text)
    return text.split()


def html_text(body):
    # Opening tags break too: a nested list starts right after its parent item's text.
    body = re.sub(r"</?(p|h[1-6]|li|ol|ul)\b[^>]*>", " \n", body)
    return html.unescape(re.sub(r"<[^>]*>", "", body))


def lcs_length(a, b):
    # Bit-parallel LCS over word ids (one big-integer step per word of a), so that whole
    # manuals of a hundred thousand words score in seconds.
    ids = {}
    a = [ids.setdefault(w, len(ids)) for w in a]
    b = [ids.setdefault(w, len(ids)) for w in b]
    masks = {}
    for j, y in enumerate(b):
        masks[y] = masks.get(y, 0) | (1 << j)
    full = (1 << len(b)) - 1
    v = full
    for x in a:
        u = v & masks.get(x, 0)
        v = ((v + u) | (v - u)) & full
    return len(b) - bin(v).count("1")


def score(truth_words, output_words):
    n = lcs_length(truth_words, output_words)
    return {
        "truth_words": len(truth_words),
        "output_words": len(output_words),
        "lcs": n,
        "recall": n / len(truth_words) if truth_words else 1.0,
        "precision": n / len(output_words) if output_words else 1.0,
    }


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return html_text(text) if path.endswith((".html", ".htm")) else text


def main(argv):
    if len(argv) == 3 and argv[0] == "--text":
        result = score(normalise(read(argv[1])), normalise(read(argv[2])))
    elif len(argv) == 2 or (len(argv) == 3 and argv[1] == "--pdftotext"):
        with open(argv[0], encoding="utf-8") as f:
            truth = json.load(f)
        words = []
        for block in truth["blocks"]:
            words += normalise(block["text"])
        if argv[1] == "--pdftotext":
            output = subprocess.run(["pdftotext", "-q", argv[2], "-"], check=True,
                                    capture_output=True, text=True).stdout
        else:
            output = read(argv[1])
        result = score(words, normalise(output))
    else:
        sys.stderr.write(__doc__)
        return 2
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
