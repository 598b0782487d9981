#!/usr/bin/env bash
# Fails when an include crosses the layering: an application area including an area above it (the
# order is the QEL_AREA_ORDER line of app/CMakeLists.txt), an area linking one above it, a Qt header
# in the core, or a plug-in including the application. An area may sit inside another one's folder
# ("settings/selftest"): its files belong to it alone, and an include of a path under it names it.
# Usage: scripts/check-layers.sh [tree]
set -uo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$tree" || exit 2

order=$(sed -n 's/^set(QEL_AREA_ORDER \(.*\))$/\1/p' app/CMakeLists.txt)
[[ -n "$order" ]] || { echo "check-layers: no QEL_AREA_ORDER in app/CMakeLists.txt"; exit 2; }
declare -A rank target_rank
i=0
# An area's target is qel_ and the last part of its folder.
for area in $order; do rank[$area]=$i; target_rank[${area##*/}]=$i; i=$((i + 1)); done

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) 2>/dev/null; }
failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

# The area of a path below app/: the longest area whose folder holds it, else its first folder.
area_of() {
  local path=$1 best="" a
  for a in $order; do
    [[ $path == "$a"/* && ${#a} -gt ${#best} ]] && best=$a
  done
  [[ -n "$best" ]] && echo "$best" || echo "${path%%/*}"
}
# An area's own files: those of its folder but not of an area inside it.
area_sources() {
  local area=$1 file
  while IFS= read -r file; do
    [[ $(area_of "${file#app/}") == "$area" ]] && echo "$file"
  done < <(sources "app/$area")
}

for area in $order; do
  [[ -d app/$area ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -n 's/.*#[[:space:]]*include[[:space:]]*["<]app\/\([^">]*\)[">].*/\1/p' <<<"$rest")
    [[ -n "$included" && $included == */* ]] || continue
    used=$(area_of "$included")
    if [[ -z "${rank[$used]+x}" ]]; then
      fail "$file:$line: includes app/$used/, which is not an area of app/CMakeLists.txt"
    elif ((rank[$used] > rank[$area])); then
      fail "$file:$line: area $area includes app/$used/, an area above it"
    fi
  done < <(area_sources "$area" | xargs -r grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]app/' 2>/dev/null)
  if [[ -f app/$area/CMakeLists.txt ]]; then
    for linked in $(grep -o -E '\bqel_[a-z]+\b' "app/$area/CMakeLists.txt" | sed 's/^qel_//' | sort -u); do
      [[ -n "${target_rank[$linked]+x}" ]] || continue
      ((target_rank[$linked] > rank[$area])) && fail "app/$area/CMakeLists.txt: area $area links qel_$linked, an area above it"
    done
  fi
done

while IFS= read -r hit; do
  fail "$hit: the core includes a Qt header"
done < <(sources editor | xargs -r grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^">]*)[">]' 2>/dev/null)

while IFS= read -r hit; do
  fail "$hit: a plug-in includes the application"
done < <(sources plugins sdk | xargs -r grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](app/|\.\./+app/)' 2>/dev/null)

# The web plug-ins may use the application's header-only link rules and nothing else of it.
while IFS= read -r hit; do
  fail "$hit: a web plug-in includes the application beyond app/frame/ExternalLinks.h"
done < <(sources webplugins | xargs -r grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]app/' 2>/dev/null \
  | grep -v -E '["<]app/frame/ExternalLinks\.h[">]')

if ((failures > 0)); then
  echo "check-layers: $failures include(s) or link(s) cross the layering"
  exit 1
fi
echo "check-layers: every area includes only the areas below it"
