#!/usr/bin/env bash
# The self-test's fixtures as outside tools read them: both PDFs pass qpdf's check, pdfimages finds
# the one 480x200 JPEG, iconv decodes the Windows-1251 text, and file(1) names each kind.
# Usage: fixtures_check.sh <app/resources/selftest>
set -uo pipefail
dir=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

for pdf in sample.pdf sample-jpeg.pdf; do
  qpdf --check "$dir/$pdf" >/dev/null 2>&1 || fail "qpdf --check $pdf: $(qpdf --check "$dir/$pdf" 2>&1)"
done

# page num type width height color comp bpc enc ...
images=$(pdfimages -list "$dir/sample-jpeg.pdf" | tail -n +3 | awk '{print $3, $4, $5, $6, $9}')
[[ "$images" == "image 480 200 rgb jpeg" ]] || fail "pdfimages -list sample-jpeg.pdf: '$images'"
[[ -z "$(pdfimages -list "$dir/sample.pdf" | tail -n +3)" ]] || fail "sample.pdf has images"
pages=$(pdfinfo "$dir/sample.pdf" | sed -n 's/^Page size: *//p')
[[ "$pages" == "200 x 100 pts" ]] || fail "sample.pdf page size: '$pages'"
text=$(pdftotext "$dir/sample-jpeg.pdf" - | tr -d '[:space:]')
[[ "$text" == "JPEG" ]] || fail "sample-jpeg.pdf text: '$text'"

decoded=$(iconv -f cp1251 -t utf-8 "$dir/cp1251.txt") || fail "iconv cp1251.txt"
[[ $(wc -l <<<"$decoded") -eq 4 ]] || fail "cp1251.txt lines: $(wc -l <<<"$decoded")"
grep -q "Съешь же ещё этих мягких французских булок" <<<"$decoded" || fail "cp1251.txt decodes to: $decoded"
# Not UTF-8 at all, so the encoding guess has to decide.
iconv -f utf-8 -t utf-8 "$dir/cp1251.txt" >/dev/null 2>&1 && fail "cp1251.txt is valid UTF-8"

kind() { file -b "$dir/$1"; }
[[ $(kind sample.pdf) == "PDF document, version 1.4"* ]] || fail "file sample.pdf: $(kind sample.pdf)"
[[ $(kind sample-jpeg.pdf) == "PDF document, version 1.4"* ]] || fail "file sample-jpeg.pdf: $(kind sample-jpeg.pdf)"
[[ $(kind sample.csv) == "CSV text" ]] || fail "file sample.csv: $(kind sample.csv)"
[[ $(kind sample.md) == *"ASCII text"* ]] || fail "file sample.md: $(kind sample.md)"
[[ $(kind cp1251.txt) == "Non-ISO extended-ASCII text"* ]] || fail "file cp1251.txt: $(kind cp1251.txt)"
[[ $(head -c 2 "$dir/sample.md") == "# " ]] || fail "sample.md does not open with a heading"

[[ $status -eq 0 ]] && echo "self-test fixtures: as the outside tools read them"
exit $status
