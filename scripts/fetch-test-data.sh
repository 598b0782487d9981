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
  "linux-source-6.1=6.1.194-1 usr/src/linux-source-6.1.tar.xz 3a7a5ade8ba7751b3111ae0403dd6be21b97a67664ae5330e6500e745ba05e96"
)

have() { [[ -f "$1" ]] && [[ $(sha256sum "$1" | cut -d' ' -f1) == "$2" ]]; }

# A source tarball is also unpacked once into "tree" beside it, for tests that walk a real tree.
unpack() {
  local tarball=$1 tree
  tree="$(dirname "$tarball")/tree"
  [[ "$tarball" == *.tar.xz && ! -d "$tree" ]] || return 0
  rm -rf "$tree.part" && mkdir -p "$tree.part" && tar -xJf "$tarball" -C "$tree.part" &&
    mv "$tree.part" "$tree"
}

mkdir -p "$cache/debs"
status=0
for row in "${TABLE[@]}"; do
  read -r wanted path sum <<<"$row"
  package=${wanted%%=*}
  version=${wanted#*=}
  target="$cache/$package/$(basename "$path")"
  have "$target" "$sum" && { unpack "$target" || status=1; continue; }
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
  else
    unpack "$target" || status=1
  fi
done
exit $status
