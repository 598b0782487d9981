# Prints the file entries of a zip archive as python's zipfile reads them: one line per entry,
# "ok <hex name> <hex bytes>" or "bad <hex name>" when its data or checksum fails; a single line
# "unreadable" when the archive does not open.
import sys
import zipfile

try:
    archive = zipfile.ZipFile(sys.argv[1])
except Exception:
    print("unreadable")
    sys.exit(0)
for info in archive.infolist():
    if info.is_dir():
        continue
    raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
    try:
        print("ok", raw.hex(), archive.read(info).hex())
    except Exception:
        print("bad", raw.hex())
