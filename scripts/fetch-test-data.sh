#!/usr/bin/env bash
# Fetches the outside texts tests compare against: Debian packages downloaded with apt-get into a
# cache outside the repository, the files tests need extracted and checked by their sha256.
# Tests find them under ${QEL_TEST_DATA_CACHE:-$HOME/.cache/qel-test-data}/<package>/<file name>.
# Add a package by adding its lines to the table.
set -euo pipefail

cache=${QEL_TEST_DATA_CACHE:-$HOME/.cache/qel-test-data}

# package=version  path inside the package  sha256
TABLE=(
  "fortunes-ru=1.52-3.1 usr/share/games/fortunes/ru/2001.05 d3dcaff58759bb88e59216cb2a51a1938969f3bf2c79e4d5aa3f246f23e8dfc6"
  "fortunes-ru=1.52-3.1 usr/share/games/fortunes/ru/murphy 0ce0e648bd8f3553a3daa05ae63203e3b34660b56cf2cbfdd56f55e42e9972e9"
  "fortunes-ru=1.52-3.1 usr/share/games/fortunes/ru/computer 722848a3fba3f40df9fa6730bc8db962fbd2301b7c229d14e74f73ab387be2c5"
  "golang-golang-x-text-dev=0.7.0-1 usr/share/gocode/src/golang.org/x/text/encoding/testdata/candide-utf-8.txt 951c8d4b9d94379d83d9a2f7447d0996e27436b815354d9e503ebbbdfa1c0666"
  "golang-golang-x-text-dev=0.7.0-1 usr/share/gocode/src/golang.org/x/text/encoding/testdata/candide-windows-1252.txt 6ae25dd19c723da0eb12425307d68b1e69c46ff363608f92f422a0fa9977165e"
  "golang-golang-x-text-dev=0.7.0-1 usr/share/gocode/src/golang.org/x/text/encoding/testdata/candide-utf-16le.txt 74b80a3bf880156cfffc1875f51ddde3c9390324ad22ed98f5b51e68bf692a60"
  # PDFs the PDF extraction's page boxes are checked against pdfinfo on
  "r-doc-pdf=4.2.2.20221110-2 usr/share/R/doc/manual/R-FAQ.pdf de8768520d4fb90dad64c28483ffb92dca7dd9d8dc8556905b35c2e62a939255"
  "r-doc-pdf=4.2.2.20221110-2 usr/share/R/doc/manual/R-intro.pdf 337ccd0b490b1e66f7e783b45f4588d0599730b4206c0c051edfe1419c568c51"
  "r-doc-pdf=4.2.2.20221110-2 usr/share/R/doc/manual/refman.pdf 9ed9a074639c58686620757dc7475c683a41ae0412a91f3b58e92e936dc92284"
  "libtasn1-doc=4.19.0-2+deb12u1 usr/share/doc/libtasn1-doc/libtasn1.pdf 3917eb460d87e275f9792b3597029873fd77890ed3ccebe40bbc5a3a7ee516d3"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/graphics/lscape.pdf 34e4ef206043cbc137db4469a18975860e2eeeddfb1db1ba9d360d6eeaadb78f"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/graphics/rotex.pdf f1aab980d2ff77ccf1a16843dfbb3fac4a8a66d092e1798a69dcc6e721768f04"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/hyperref/hyperref.pdf a2bc13a227a08909b65038f7affdb6c7751a5e078f5eaf20c8ab493e6b0b8c4f"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/base/source2e.pdf ccfeb521ac0224c4e12e9b67697439a81ef2b4ed7171e2ba4b08bdcc35608c91"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/base/ltnews18.pdf 36b0b845b426bf0cbc602d43e02e5c535c511283a601f648b36bc068f84c437e"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/amscls/upref.pdf adc8f17984ca13d5a1a82a9e4f53c2005ed3cb4ba93e3e5ab9bee6db6ae74e64"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/base/lamport-manual.pdf 299dcbd5438fed6925b801caf706ef30b727365888c54878a1e015a06ebb3ae6"
  "texlive-latex-base-doc=2022.20230122-3 usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf 66b1007eaca00f52002d23991dd558ae222220c909df048097633fd1b5af643c"
)

have() { [[ -f "$1" ]] && [[ $(sha256sum "$1" | cut -d' ' -f1) == "$2" ]]; }

mkdir -p "$cache/debs"
status=0
for row in "${TABLE[@]}"; do
  read -r wanted path sum <<<"$row"
  package=${wanted%%=*}
  version=${wanted#*=}
  target="$cache/$package/$(basename "$path")"
  have "$target" "$sum" && continue
  deb="$cache/debs/${package}_${version}_all.deb"
  if [[ ! -f "$deb" ]]; then
    (cd "$cache/debs" && apt-get download -qq "$wanted" 2>/dev/null) || true
    found=$(ls "$cache/debs/${package}_${version//:/%3a}_"*.deb 2>/dev/null | head -n1 || true)
    [[ -n "$found" && "$found" != "$deb" ]] && mv "$found" "$deb"
  fi
  if [[ ! -f "$deb" ]]; then
    echo "fetch-test-data: cannot download $wanted" >&2
    status=1
    continue
  fi
  work=$(mktemp -d)
  dpkg-deb -x "$deb" "$work"
  mkdir -p "$cache/$package"
  cp "$work/$path" "$target" 2>/dev/null || true
  rm -rf "$work"
  if ! have "$target" "$sum"; then
    echo "fetch-test-data: $target does not match its sha256" >&2
    rm -f "$target"
    status=1
  fi
done
exit $status
