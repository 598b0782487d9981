#!/usr/bin/env bash
# The layering check passes on the tree and fails on each kind of planted crossing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/scripts/check-layers.sh
bash "$check" "$root" >/dev/null || { echo "FAIL: the tree itself does not pass"; bash "$check" "$root"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# Copies the tree's layering inputs, plants one file, and expects the check to name it.
expect_failure() {
  local name=$1 path=$2 line=$3 words=$4
  rm -rf "$work/t" && mkdir -p "$work/t/app" "$work/t/editor" "$work/t/plugins" "$work/t/webplugins"
  cp "$root/app/CMakeLists.txt" "$work/t/app/"
  for area in "$root"/app/*/ "$root"/app/*/*/; do
    area=${area#"$root"/app/}; area=${area%/}; mkdir -p "$work/t/app/$area"
    [[ -f "$root/app/$area/CMakeLists.txt" ]] && cp "$root/app/$area/CMakeLists.txt" "$work/t/app/$area/"
  done
  mkdir -p "$(dirname "$work/t/$path")" && printf '%s\n' "$line" >>"$work/t/$path"
  out=$(bash "$check" "$work/t" 2>&1)
  if [[ $? -eq 0 ]] || ! grep -q -- "$words" <<<"$out"; then
    echo "FAIL: $name was not caught: $out"; status=1
  fi
}
expect_failure "an upward include" app/frame/Planted.cpp '#include "app/window/MainWindow.h"' \
  "area frame includes app/window/"
expect_failure "an upward link" app/view/CMakeLists.txt 'target_link_libraries(qel_view PUBLIC qel_search)' \
  "area view links qel_search"
# An area inside another's folder is an area of its own, above the window.
expect_failure "the window on the self-test" app/window/Planted.cpp \
  '#include "app/settings/selftest/SelfTestRunner.h"' "area window includes app/settings/selftest/"
expect_failure "settings on the self-test" app/settings/Planted.cpp \
  '#include "app/settings/selftest/SelfTestReport.h"' "area settings includes app/settings/selftest/"
expect_failure "the self-test on the program" app/settings/selftest/Planted.cpp \
  '#include "app/nowhere/Thing.h"' "includes app/nowhere/, which is not an area"
expect_failure "settings linking the self-test" app/settings/CMakeLists.txt \
  'target_link_libraries(qel_settings PUBLIC qel_selftest)' "area settings links qel_selftest"
expect_failure "Qt in the core" editor/Planted.h '#include <QString>' "the core includes a Qt header"
expect_failure "Qt module path in the core" editor/Planted.cpp '#include <QtCore/QFile>' \
  "the core includes a Qt header"
expect_failure "a plug-in on the app" plugins/p/Planted.cpp '#include "app/frame/Icons.h"' \
  "a plug-in includes the application"
expect_failure "a web plug-in on the app" webplugins/w/Planted.cpp '#include "app/editor/FindBar.h"' \
  "a web plug-in includes the application"
[[ $status -eq 0 ]] && echo "check-layers: planted crossings caught"
exit $status
