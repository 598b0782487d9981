#!/usr/bin/python3
"""Prints the internal links of a PDF as qpdf and pdfinfo see them, one line per page that has
any: the 1-based page, then the 1-based target page of each GoTo or /Dest link in annotation
order, named destinations resolved by `pdfinfo -dests`."""
import json
import re
import subprocess
import sys

path = sys.argv[1]
doc = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path],
                                check=True, capture_output=True).stdout)
objects = doc["qpdf"][1]
pages = [p["object"] for p in doc["pages"]]
page_of = {ref: i + 1 for i, ref in enumerate(pages)}
names = {}
for line in subprocess.run(["pdfinfo", "-dests", path], check=True, capture_output=True,
                           text=True, errors="replace").stdout.splitlines()[1:]:
    m = re.match(r'\s*(\d+) \[.*\] "(.*)"$', line)
    if m:
        names[m.group(2)] = int(m.group(1))


def value(ref):
    if isinstance(ref, str) and ref.endswith(" R"):
        return objects.get("obj:" + ref, {}).get("value")
    return ref


def target(dest):
    dest = value(dest)
    if isinstance(dest, str) and dest[:2] in ("u:", "b:"):
        return names.get(dest[2:])
    if isinstance(dest, str) and dest.startswith("/"):
        return names.get(dest[1:])
    if isinstance(dest, dict):
        return target(dest.get("/D"))
    if isinstance(dest, list) and dest:
        return page_of.get(dest[0])
    return None


for number, ref in enumerate(pages, 1):
    page = value(ref)
    found = []
    for annot in value(page.get("/Annots")) or []:
        a = value(annot)
        if not isinstance(a, dict) or a.get("/Subtype") != "/Link":
            continue
        action = value(a.get("/A"))
        if "/Dest" in a:
            t = target(a["/Dest"])
        elif isinstance(action, dict) and action.get("/S") == "/GoTo":
            t = target(action.get("/D"))
        else:
            continue
        if t is not None:
            found.append(str(t))
    if found:
        print(number, " ".join(found))
