# Prints every internal link of an EPUB whose target is missing, as "<entry> <href>": a fragment
# link ("#x", "file#x") whose file holds no id="x", or a link to a file the archive lacks. Links are
# the href attributes of the XHTML, HTML and NCX entries and the src attributes of NCX content.
import posixpath
import re
import sys
import urllib.parse
import zipfile

book = zipfile.ZipFile(sys.argv[1])
names = set(book.namelist())
link = re.compile(r"""<(?:[A-Za-z][\w:.-]*)\s[^>]*?\b(href|src)\s*=\s*(["'])(.*?)\2""", re.S)
ident = re.compile(r"""\sid\s*=\s*(["'])(.*?)\1""", re.S)
texts = {}


def text(name):
    if name not in texts:
        texts[name] = book.read(name).decode("utf-8", "replace")
    return texts[name]


def ids(name):
    return {m.group(2) for m in ident.finditer(text(name))}


id_cache = {}
for name in sorted(names):
    lower = name.lower()
    if not lower.endswith((".xhtml", ".html", ".htm", ".ncx")):
        continue
    for m in link.finditer(text(name)):
        attribute, value = m.group(1), m.group(3).replace("&amp;", "&")
        if attribute == "src" and not lower.endswith(".ncx"):
            continue
        if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", value) or value.startswith("/"):
            continue
        path, _, fragment = value.partition("#")
        target = name
        if path:
            target = posixpath.normpath(posixpath.join(posixpath.dirname(name), urllib.parse.unquote(path)))
        if target not in names:
            print(name, value)
            continue
        if not fragment:
            continue
        if target not in id_cache:
            id_cache[target] = ids(target)
        if urllib.parse.unquote(fragment) not in id_cache[target] and fragment not in id_cache[target]:
            print(name, value)
