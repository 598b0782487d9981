# Lists what a reader of an EPUB should find, as python's zipfile and ElementTree see it: the
# package document's path, then one line per readable spine item (in the manifest, present in the
# archive, first occurrence), then "image <path>" per manifest image present in the archive.
import sys
import xml.etree.ElementTree as ET
import zipfile

book = zipfile.ZipFile(sys.argv[1])
names = set(book.namelist())
container = ET.fromstring(book.read("META-INF/container.xml"))
opf = next(e.get("full-path") for e in container.iter() if e.tag.endswith("}rootfile") and e.get("full-path"))
base = opf[: opf.rfind("/") + 1]
package = ET.fromstring(book.read(opf))
items = {}
for e in package.iter():
    if e.tag.split("}")[-1] == "item":
        items[e.get("id")] = (e.get("href"), e.get("media-type") or "")
print(opf)
seen = set()
for e in package.iter():
    if e.tag.split("}")[-1] != "itemref" or e.get("idref") not in items:
        continue
    path = base + items[e.get("idref")][0]
    if path in names and path not in seen:
        seen.add(path)
        print("chapter", path)
for href, media in items.values():
    if media.startswith("image/") and base + href in names:
        print("image", base + href)
