# Prints the comment and string spans Pygments finds in each file, as byte offsets, and the regions
# where the two highlighters are known to differ: "<file> c|s|x <start> <end>", spans merged when
# they touch. x regions, not compared: preprocessor lines and "#if 0" blocks (C++), lines where
# Pygments reports an error (it reads no char literal like '\u2028'), f-strings (Python), whose
# fields Pygments splits into tokens.
# Usage: pygments_spans.py cpp|py FILE...
import io
import re
import sys
import tokenize

from pygments.lexers import CppLexer, PythonLexer
from pygments.token import Comment, Error, String

language = sys.argv[1]


def merged(spans):
    out = []
    for kind, start, end in sorted(spans, key=lambda s: s[1]):
        if out and out[-1][0] == kind and out[-1][2] == start:
            out[-1][2] = end
        else:
            out.append([kind, start, end])
    return out


def line_bounds(text, start, end):
    a = text.rfind("\n", 0, start) + 1
    b = text.find("\n", max(end - 1, start))
    return a, len(text) if b < 0 else b


def directive_lines(text):
    regions = []
    for m in re.finditer(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", text, re.M):
        regions.append((m.start(), m.end()))
    return regions


def f_strings(text):
    starts = [0]
    for line in io.StringIO(text):
        starts.append(starts[-1] + len(line))
    regions = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type == tokenize.STRING and "f" in re.match("[A-Za-z]*", tok.string)[0].lower():
                a = starts[tok.start[0] - 1] + tok.start[1]
                b = starts[tok.end[0] - 1] + tok.end[1]
                regions.append((a, b))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None
    return regions


for index, path in enumerate(sys.argv[2:]):
    text = open(path, "rb").read().decode("latin-1")
    lexer = CppLexer() if language == "cpp" else PythonLexer()
    spans = []
    ignored = []
    for at, kind, value in lexer.get_tokens_unprocessed(text):
        end = at + len(value)
        if kind in String:
            spans.append(("s", at, end))
        elif kind in (Comment.Preproc, Comment.PreprocFile) or kind is Comment or kind in Error:
            ignored.append(line_bounds(text, at, end))
        elif kind in Comment:
            if value.endswith("\n"):
                end -= 1
            spans.append(("c", at, end))
    if language == "cpp":
        ignored += directive_lines(text)
    else:
        found = f_strings(text)
        if found is None:
            print(index, "x", 0, len(text))
            continue
        ignored += found
    for kind, start, end in merged(spans):
        print(index, kind, start, end)
    for start, end in sorted(ignored):
        print(index, "x", start, end)
