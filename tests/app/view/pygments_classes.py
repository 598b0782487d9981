# Prints the class Pygments gives each token of each file, as byte offsets: "<file> <class> <start>
# <end>", one line per token that holds more than white space. Classes are letters that the
# stand-in's syntax classes map onto as well: c comment, k keyword (also preprocessor lines, tags
# and keys), t type, s string, n number, o operator or punctuation, i identifier or plain text,
# h heading, e emphasis, g strong, q code span or fence, l link. Error tokens are left out, and
# in CMake the bracket comments and arguments ("#[[...]]", "[=[...]=]"), which Debian's Pygments
# (2.14) does not know and reads as code.
# Usage: pygments_classes.py LANGUAGE FILE...  (LANGUAGE: a Pygments lexer name)
import re
import sys

from pygments.lexers import get_lexer_by_name
from pygments.token import (Comment, Error, Generic, Keyword, Literal, Name, Number, Operator,
                            Punctuation, String)

language = sys.argv[1]

# Checked in order; the first type that contains the token's type decides.
TABLE = [
    (Error, None),
    (Comment.PreprocFile, "s"),
    (Comment.Preproc, "k"),
    (Comment, "c"),
    (Keyword.Type, "t"),
    (Keyword, "k"),
    (Operator.Word, "k"),
    (Operator, "o"),
    (Punctuation, "o"),
    # Python's formats (%s, {x:>4}) are part of the string; fields in shell and JavaScript not.
    (String.Interpol, "s" if language == "python" else "i"),
    (String.Backtick, "q" if language == "markdown" else "s"),
    # CMake's lexer calls every bare argument a string; the stand-in leaves them plain.
    (String.Double, "s"),
    (String, "q" if language == "markdown" else "i" if language == "cmake" else "s"),
    (Number, "n"),
    (Literal, "i"),
    (Name.Tag, "l" if language == "markdown" else "k"),
    (Name.Attribute, "l" if language == "markdown" else "i"),
    (Name, "i"),
    (Generic.Heading, "h"),
    (Generic.Subheading, "h"),
    (Generic.Emph, "e"),
    (Generic.Strong, "g"),
]


def letter(kind):
    for parent, value in TABLE:
        if kind in parent:
            return value
    return "i"


lexer = get_lexer_by_name(language, stripnl=False, ensurenl=False)
for index, path in enumerate(sys.argv[2:]):
    # Latin-1 keeps one character per byte, so offsets are byte offsets.
    text = open(path, "rb").read().decode("latin-1")
    left_out = []
    if language == "cmake":
        brackets = re.finditer(r"(?:#|(?<=[\s(]))\[(=*)\[.*?\]\1\]", text, re.S)
        left_out = [(m.start(), m.end()) for m in brackets]
    for at, kind, value in lexer.get_tokens_unprocessed(text):
        if not value.strip():
            continue
        if any(a < at + len(value) and at < b for a, b in left_out):
            continue
        cls = letter(kind)
        if cls is not None:
            print(index, cls, at, at + len(value))
