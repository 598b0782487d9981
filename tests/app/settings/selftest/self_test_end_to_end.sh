#!/usr/bin/env bash
# The real program's self-test in a home of its own (temporary HOME and XDG folders): the build's
# program with its "plugins" and "webplugins" passes all eight checks and leaves no settings
# behind; copies lacking the CSV or the PDF plug-in say so; a missing report path ends with 2.
# Usage: self_test_end_to_end.sh <qel> <sample-jpeg.pdf>
set -uo pipefail
qel=$1
fixture=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

mkdir -p "$T/home" "$T/config" "$T/data" "$T/cache" "$T/tmp" "$T/runtime"
chmod 700 "$T/runtime"
export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache
export XDG_RUNTIME_DIR=$T/runtime TMPDIR=$T/tmp QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

# The user's own settings switch the CSV plug-in off: an isolated run neither reads nor changes them.
mkdir -p "$XDG_CONFIG_HOME/Brenx"
printf '[plugins]\ndisabled=com.editor.codec.csv\n' >"$XDG_CONFIG_HOME/Brenx/Qel.conf"
cp "$XDG_CONFIG_HOME/Brenx/Qel.conf" "$T/user-settings"

# Files of the program's own names anywhere the user's settings and data would go, but for the
# user's settings file.
leftovers() {
  find "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \( -path '*Brenx*' -o -path '*Qel*' -o -name .qttest \) \
    ! -path "$XDG_CONFIG_HOME/Brenx" ! -path "$XDG_CONFIG_HOME/Brenx/Qel.conf" 2>/dev/null
  cmp -s "$T/user-settings" "$XDG_CONFIG_HOME/Brenx/Qel.conf" || echo "the user's settings changed"
}
# "name status detail" of each check, one a line.
checks() { jq -r '.checks[] | "\(.name) \(.status) \(.detail)"' "$1"; }
detail_of() { jq -r --arg n "$2" '.checks[] | select(.name == $n) | "\(.status) \(.detail)"' "$1"; }

# The build's program.
"$qel" --self-test "$T/r.json" >"$T/out.txt" 2>"$T/err.txt"
rc=$?
[[ $rc -eq 0 ]] || fail "exit status $rc; report: $(cat "$T/r.json" 2>/dev/null); log: $(cat "$T/r.log" 2>/dev/null)"
[[ $(jq '.checks | length' "$T/r.json") == 8 ]] || fail "not eight checks: $(checks "$T/r.json")"
[[ $(jq '[.checks[] | select(.status == "ok")] | length' "$T/r.json") == 8 ]] || fail "not all ok: $(checks "$T/r.json")"
[[ $(jq -r '.ok' "$T/r.json") == true ]] || fail '"ok" is not true'
[[ $(jq -r '.version' "$T/r.json") == 1.7.1 ]] || fail "version $(jq -r .version "$T/r.json")"
expected_order="native-plugins web-plugins extract-pdf-jpeg open-md open-csv open-cp1251 open-pdf webview-render"
[[ $(jq -r '[.checks[].name] | join(" ")' "$T/r.json") == "$expected_order" ]] || fail "order: $(checks "$T/r.json")"
size=$(pdfimages -list "$fixture" | awk 'NR == 3 {print $4 "x" $5}')
[[ $(detail_of "$T/r.json" extract-pdf-jpeg) == "ok $size" ]] || fail "extract-pdf-jpeg: $(detail_of "$T/r.json" extract-pdf-jpeg), pdfimages: $size"
[[ $(detail_of "$T/r.json" webview-render) =~ ^ok\ [1-9][0-9]*\ bytes$ ]] || fail "webview-render: $(detail_of "$T/r.json" webview-render)"
[[ $(detail_of "$T/r.json" native-plugins) == "ok 12 loaded" ]] || fail "native-plugins: $(detail_of "$T/r.json" native-plugins)"
[[ $(detail_of "$T/r.json" open-cp1251) == "ok windows-1251" ]] || fail "open-cp1251: $(detail_of "$T/r.json" open-cp1251)"
[[ -f "$T/r.log" ]] || fail "no r.log beside the report"
grep -q "self-test" "$T/r.log" || fail "r.log holds no self-test line"
[[ -z "$(leftovers)" ]] || fail "left behind: $(leftovers)"
[[ -z "$(ls -A "$T/tmp")" ]] || fail "temporary folders left: $(ls -A "$T/tmp")"

# Copies of the program beside a "plugins" folder lacking one library (and no web plug-ins, which
# these runs do not need).
copy_without() {
  local dir=$T/copy-$1
  mkdir -p "$dir/plugins"
  cp "$qel" "$dir/qel"
  for lib in "$(dirname "$qel")"/plugins/*.so "$(dirname "$qel")"/plugins/*.json; do
    [[ -f $lib && $(basename "$lib") != "$1" ]] && cp "$lib" "$dir/plugins/"
  done
  echo "$dir/qel"
}
for lacking in libcodec_csv.so libcodec_pdf.so; do
  program=$(copy_without "$lacking")
  report=$T/$lacking/report.json
  "$program" --self-test="$report" >/dev/null 2>&1
  rc=$?
  [[ $rc -eq 1 ]] || fail "without $lacking: exit status $rc"
  [[ $(jq -r '.ok' "$report") == false ]] || fail "without $lacking: \"ok\" is not false"
  id=${lacking#lib}; id=${id%.so}
  [[ $(detail_of "$report" native-plugins) == "fail not loaded: $id" ]] || fail "without $lacking: native-plugins $(detail_of "$report" native-plugins)"
  case $lacking in
    libcodec_csv.so)
      [[ $(detail_of "$report" open-csv) == "fail opened as qel_app::EditorWidget, expected qel_app::CsvTableWidget" ]] ||
        fail "without $lacking: open-csv $(detail_of "$report" open-csv)"
      [[ $(detail_of "$report" extract-pdf-jpeg) == "ok $size" ]] || fail "without $lacking: extract-pdf-jpeg $(detail_of "$report" extract-pdf-jpeg)" ;;
    libcodec_pdf.so)
      [[ $(detail_of "$report" extract-pdf-jpeg) == "skipped no pdf plugin" ]] ||
        fail "without $lacking: extract-pdf-jpeg $(detail_of "$report" extract-pdf-jpeg)"
      [[ $(detail_of "$report" open-csv) == "ok " ]] || fail "without $lacking: open-csv $(detail_of "$report" open-csv)" ;;
  esac
  [[ -f "$T/$lacking/report.log" ]] || fail "without $lacking: no report.log"
done

# A report that cannot be written (its path is a folder): status 1, and the log says so.
mkdir -p "$T/folder.json"
"$program" --self-test "$T/folder.json" >/dev/null 2>&1
rc=$?
[[ $rc -eq 1 ]] || fail "unwritable report: exit status $rc"
grep -qxF "[ERROR][self-test] cannot write $T/folder.json" "$T/folder.log" ||
  fail "unwritable report: $(tail -3 "$T/folder.log" 2>/dev/null)"

# No report path: the message, status 2 and nothing written.
for option in --self-test --self-test=; do
  "$qel" "$option" >/dev/null 2>"$T/err.txt"
  rc=$?
  [[ $rc -eq 2 ]] || fail "$option: exit status $rc"
  grep -qxF "[ERROR][app] --self-test needs a report path" "$T/err.txt" || fail "$option: $(cat "$T/err.txt")"
done
[[ -z "$(leftovers)" ]] || fail "left behind: $(leftovers)"

[[ $status -eq 0 ]] && echo "self-test end to end: passed, and the copies say what they lack"
exit $status
