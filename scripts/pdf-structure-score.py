#!/usr/bin/env python3
"""Scores the reading order of a recovered text against the truth of a generated document
(scripts/pdf-structure-gen.py), or against another text.

Usage:
  pdf-structure-score.py TRUTH.json OUTPUT            OUTPUT: .html body or plain text
  pdf-structure-score.py TRUTH.json --pdftotext X.pdf  scores pdftotext on the same file
  pdf-structure-score.py --text A.txt B.txt            agreement of B with A (no truth)

Text is normalised with NFKC, case folding and punctuation to space, then split into words.
Word-order LCS: recall = |LCS| / |truth words|, precision = |LCS| / |output words|; the truth's
notes are left out. For an HTML body the structure is scored too: headings (precision, recall
and F1 of texts, the exact-level rate and the pairwise level order, which forgives a constant
shift) and list items (precision, recall and F1 of texts after stripping a marker, accuracy of
level, kind and shown number, and the Rand index of "same list"). Prints one JSON object.
"""
import html
import html.parser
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


class Structure(html.parser.HTMLParser):
    """Headings (level, text) and list items (level, kind, shown number, list, text)."""

    STYLES = {"1": 0, "a": 1, "A": 2, "i": 3, "I": 4}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings, self.items = [], []
        self.lists, self.open_items, self.list_id = [], [], 0
        self.heading = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in ("ol", "ul"):
            if not self.lists:
                self.list_id += 1
            start = int(attrs.get("start", "1") or 1) if tag == "ol" else 1
            self.lists.append({"kind": 1 if tag == "ol" else 0, "start": start, "count": 0})
            self.open_items.append(None)  # text inside the nested list is not the parent's
        elif tag == "li" and self.lists:
            top = self.lists[-1]
            top["count"] += 1
            item = {"level": len(self.lists), "list_kind": top["kind"],
                    "number": top["start"] + top["count"] - 1, "list": self.list_id, "text": ""}
            self.items.append(item)
            self.open_items[-1] = item
        elif len(tag) == 2 and tag[0] == "h" and tag[1] in "123456":
            self.heading = {"level": int(tag[1]), "text": ""}

    def handle_endtag(self, tag):
        if tag in ("ol", "ul") and self.lists:
            self.lists.pop()
            self.open_items.pop()
        elif len(tag) == 2 and tag[0] == "h" and self.heading is not None:
            self.headings.append(self.heading)
            self.heading = None

    def handle_data(self, data):
        if self.heading is not None:
            self.heading["text"] += data
        elif self.open_items and self.open_items[-1] is not None:
            self.open_items[-1]["text"] += data


MARKER = re.compile(r"^\s*(\(?([0-9]{1,3}|[A-Za-z]|[ivxlcIVXLC]{1,6})[.)]|[\u2022\u25e6\u25aa\u2013\u2014*\u00b7])\s+")


def match(truth, output, key):
    """Pairs (truth index, output index), each output taken by the first unused equal truth."""
    free = {}
    for i, t in enumerate(truth):
        free.setdefault(key(t), []).append(i)
    pairs = []
    for j, o in enumerate(output):
        k = key(o)
        if free.get(k):
            pairs.append((free[k].pop(0), j))
    return sorted(pairs)


def prf(matched, n_truth, n_output):
    p = matched / n_output if n_output else 1.0
    r = matched / n_truth if n_truth else 1.0
    return p, r, (2 * p * r / (p + r) if p + r else 0.0)


def pair_share(pairs, same):
    agree = total = 0
    for a in range(len(pairs)):
        for b in range(a + 1, len(pairs)):
            total += 1
            agree += same(pairs[a], pairs[b])
    return agree / total if total else 1.0


def structure_scores(truth, body):
    parsed = Structure()
    parsed.feed(body)
    text = lambda b: " ".join(normalise(b["text"]))
    heads = [b for b in truth["blocks"] if b["kind"] in ("h1", "h2", "h3", "h4", "h5", "h6")]
    pairs = match(heads, parsed.headings, text)
    p, r, f = prf(len(pairs), len(heads), len(parsed.headings))
    sign = lambda x: (x > 0) - (x < 0)
    exact = sum(heads[i]["level"] == parsed.headings[j]["level"] for i, j in pairs)
    order = pair_share(pairs, lambda a, b: sign(heads[a[0]]["level"] - heads[b[0]]["level"]) ==
                       sign(parsed.headings[a[1]]["level"] - parsed.headings[b[1]]["level"]))
    items = [b for b in truth["blocks"] if b["kind"] == "li"]
    ours = [dict(o, text=MARKER.sub("", o["text"])) for o in parsed.items]
    lpairs = match(items, ours, text)
    lp, lr, lf = prf(len(lpairs), len(items), len(ours))
    n = len(lpairs) or 1
    numbered = [(i, j) for i, j in lpairs if items[i].get("list_kind") == 1]
    return {
        "heading_precision": p, "heading_recall": r, "heading_f1": f,
        "heading_exact_level": exact / len(pairs) if pairs else 1.0, "heading_level_order": order,
        "list_precision": lp, "list_recall": lr, "list_f1": lf,
        "list_level": sum(items[i]["level"] == ours[j]["level"] for i, j in lpairs) / n,
        "list_kind": sum(items[i].get("list_kind") == ours[j]["list_kind"] for i, j in lpairs) / n,
        "list_number": (sum(items[i].get("number") == ours[j]["number"] for i, j in numbered) /
                        len(numbered) if numbered else 1.0),
        "list_rand": pair_share(lpairs, lambda a, b: (items[a[0]].get("list") == items[b[0]].get("list")) ==
                                (ours[a[1]]["list"] == ours[b[1]]["list"])),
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
        if argv[1] != "--pdftotext" and argv[1].endswith((".html", ".htm")):
            with open(argv[1], encoding="utf-8", errors="replace") as f:
                result.update(structure_scores(truth, f.read()))
    else:
        sys.stderr.write(__doc__)
        return 2
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
