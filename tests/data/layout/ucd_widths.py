#!/usr/bin/env python3
"""Prints the expected display columns of every assigned code point that Python's unicodedata
knows, as runs "first last columns" in hexadecimal first/last. Mirrors the column rules: general
categories Mn, Me, Cf are 0; regional indicators 2; East Asian Width W or F 2; else 1.
Code points whose properties changed after the Unicode version of unicodedata are left out."""
import sys
import unicodedata

# Changes from Unicode 14.0 to 17.0 in the properties the rules read.
CHANGED_AFTER = {
    (16, 0): [(0x2630, 0x2637), (0x268A, 0x268F), (0x4DC0, 0x4DFF), (0x1171E, 0x1171E),
              (0x1D300, 0x1D356), (0x1D360, 0x1D376)],
}


def version():
    return tuple(int(p) for p in unicodedata.unidata_version.split(".")[:2])


def skipped():
    out = []
    for since, ranges in CHANGED_AFTER.items():
        if version() < since:
            out.extend(ranges)
    return out


def columns(cp):
    ch = chr(cp)
    if unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    if 0x1F1E6 <= cp <= 0x1F1FF:
        return 2
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 2
    return 1


def main():
    skip = skipped()
    print("version", unicodedata.unidata_version)
    run = None
    for cp in range(0x110000):
        known = unicodedata.category(chr(cp)) not in ("Cn", "Cs") and not any(a <= cp <= b for a, b in skip)
        if not known:
            if run:
                print("%x %x %d" % run)
                run = None
            continue
        c = columns(cp)
        if run and run[2] == c and run[1] + 1 == cp:
            run = (run[0], cp, c)
        else:
            if run:
                print("%x %x %d" % run)
            run = (cp, cp, c)
    if run:
        print("%x %x %d" % run)


if __name__ == "__main__":
    sys.exit(main())
