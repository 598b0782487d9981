# Prints, for every line of each file that holds one whole record, the fields python's csv module
# reads there: "<file> <line> <hex>..." with "-" for an empty field.
import csv
import sys

for index, path in enumerate(sys.argv[1:]):
    text = open(path, "rb").read().decode("latin-1")
    delimiter = "\t" if path.endswith(".tsv") else ","
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    physical = [line + "\n" for line in lines]
    reader = csv.reader(iter(physical), delimiter=delimiter)
    before = 0
    try:
        for row in reader:
            if reader.line_num == before + 1:
                fields = [f.encode("latin-1").hex() or "-" for f in row]
                print(index, before, *fields)
            before = reader.line_num
    except csv.Error as error:
        print(f"{path}: {error}", file=sys.stderr)
