# Prints the records python's csv module reads from each file, one line per record:
# "<file> <record> <hex>..." with "-" for an empty field and nothing after the numbers for a
# blank line. The bytes are read as latin-1, so the fields come back byte for byte.
# Arguments: a delimiter character, then the files.
import csv
import io
import sys

delimiter = sys.argv[1]
for index, path in enumerate(sys.argv[2:]):
    text = open(path, "rb").read().decode("latin-1")
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter)
    for record, row in enumerate(reader):
        print(index, record, *[f.encode("latin-1").hex() or "-" for f in row])
