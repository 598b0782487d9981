#!/usr/bin/env bash
# Makes the RTF test inputs (no packaged RTF exists): LibreOffice converts debian-handbook pages,
# pandoc converts a Markdown file. Usage: make_rtf.sh <handbook html folder> <markdown> <out folder>
set -euo pipefail
html=$1 md=$2 out=$3
mkdir -p "$out"
# Tests run in parallel processes: one makes the inputs, the others wait and find them made.
exec 9>"$out/.lock"
flock 9
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
lo() {
  # A fresh profile exits 81 once while it sets itself up.
  local rc=0
  soffice --headless "-env:UserInstallation=file://$profile" "$@" >/dev/null 2>&1 || rc=$?
  if [[ $rc == 81 ]]; then rc=0; soffice --headless "-env:UserInstallation=file://$profile" "$@" >/dev/null 2>&1 || rc=$?; fi
  return $rc
}
for lang in en-US ru-RU; do
  [[ -f "$out/handbook-$lang.rtf" ]] && continue
  lo --infilter="HTML (StarWriter)" --convert-to "rtf:Rich Text Format" --outdir "$out/tmp-$lang" "$html/$lang/sect.apt-frontends.html"
  mv "$out/tmp-$lang/sect.apt-frontends.rtf" "$out/handbook-$lang.rtf"
  rmdir "$out/tmp-$lang"
done
# The reading benchmark's input: one page of about 10 MB, mostly pictures.
if [[ ! -f "$out/bench-10mb.rtf.in" ]]; then
  lo --infilter="HTML (StarWriter)" --convert-to "rtf:Rich Text Format" --outdir "$out/tmp-bench" \
    "$html/en-US/sect.administration-interfaces.html"
  mv "$out/tmp-bench/sect.administration-interfaces.rtf" "$out/bench-10mb.rtf.in"
  rmdir "$out/tmp-bench"
fi
[[ -f "$out/pandoc.rtf" ]] || pandoc --sandbox -s -t rtf -o "$out/pandoc.rtf" "$md"
# What LibreOffice itself makes of each: the text and the XHTML structure.
for f in "$out"/*.rtf; do
  base=${f%.rtf}
  [[ -f "$base.txt" ]] || lo --convert-to txt:Text --outdir "$out" "$f"
  [[ -f "$base.xhtml" ]] || { lo --convert-to 'xhtml:XHTML Writer File:UTF8' --outdir "$out" "$f" || true; }
done
