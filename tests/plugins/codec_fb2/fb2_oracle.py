#!/usr/bin/env python3
"""What python's XML parser finds in a FictionBook: the text of every paragraph, verse line and
subtitle of the bodies, in order, and each binary decoded. Undeclared entities are removed first,
since the parser stops at them. Prints JSON."""
import base64
import json
import re
import sys
import xml.etree.ElementTree as ET

PREDEFINED = {"amp", "lt", "gt", "quot", "apos"}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def main():
    text = open(sys.argv[1], "rb").read().decode("utf-8")
    text = re.sub(r"&([A-Za-z_][\w.-]*);",
                  lambda m: m.group(0) if m.group(1) in PREDEFINED else "", text)
    root = ET.fromstring(text)
    paragraphs, binaries = [], {}

    def walk(element):
        tag = local(element.tag)
        if tag == "description":
            return
        if tag == "binary":
            binaries[element.get("id", "")] = base64.b64encode(
                base64.b64decode("".join(element.itertext()))).decode()
            return
        if tag in ("p", "v", "subtitle") and not any(
                local(inner.tag) == "p" for inner in element.iter() if inner is not element):
            line = " ".join("".join(element.itertext()).split())
            if line:
                paragraphs.append(line)
            return
        for child in element:
            walk(child)

    walk(root)
    json.dump({"paragraphs": paragraphs, "binaries": binaries}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
