# Prints, for each C or C++ file, the bracket pairs outside comments and strings whose brackets
# stand on different lines: "<file> <open line> <close line>", lines from 0. A closing bracket that
# does not match the innermost open one is passed over. The lines inside an "#if 0" block, up to
# its #else, #elif or #endif, are a comment.
# Usage: c_folds.py FILE...
import re
import sys

TOKEN = re.compile(
    r"""//(?:\\\n|[^\n])*
      | /\*.*?(?:\*/|\Z)
      | (?:u8|[LuU])?R"([^()\\\s]{0,16})\(.*?(?:\)\1"|\Z)
      | (?:u8|[LuU])?"(?:\\.|[^"\\\n])*"?
      | (?:u8|[LuU])?'(?:\\.|[^'\\\n])*'?
      | \d(?:[\w.]|'(?=[A-Za-z0-9]))*
      | [A-Za-z_]\w*
      | [()\[\]{}]""",
    re.S | re.X,
)
CLOSES = {")": "(", "]": "[", "}": "{"}


def without_if0(text):
    lines = text.split("\n")
    depth = 0
    for i, line in enumerate(lines):
        word = line.lstrip(" \t\r")
        if depth == 0:
            if re.match(r"#if[ \t]+0(?!\w)", word):
                depth = 1
            continue
        if word.startswith("#if"):
            depth += 1
        elif word.startswith("#el") or word.startswith("#endif"):
            depth -= 1
        else:
            lines[i] = " " * len(line)
    return "\n".join(lines)


for index, path in enumerate(sys.argv[1:]):
    text = without_if0(open(path, "rb").read().decode("latin-1"))
    stack = []
    pairs = []
    line = 0
    at = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", at, m.start())
        at = m.start()
        token = m.group(0)
        if token in "([{":
            stack.append((token, line))
        elif token in CLOSES:
            if stack and stack[-1][0] == CLOSES[token]:
                _, opened = stack.pop()
                if line > opened:
                    pairs.append((opened, line))
    for opened, closed in sorted(pairs):
        print(index, opened, closed)
