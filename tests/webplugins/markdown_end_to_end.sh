#!/bin/bash
# The Markdown preview in the real program under xvfb-run, used as a user would: a README with a
# Mermaid block added is previewed (Ctrl+Shift+M); a double-click on its first paragraph opens
# the block editor, the new text typed there reaches the file through Ctrl+S (compared byte for
# byte); File > Export to PDF… through the file dialog writes an A4 PDF with the headings and the
# diagram's labels; screenshots of the diagram light and dark go to OUT.
# Usage: markdown_end_to_end.sh QEL_BINARY README OUT_FOLDER
set -u
qel=$1 readme=$2 out=$3
if [ ! -f "$readme" ]; then
    echo "no $readme (scripts/fetch-test-data.sh)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'cp "$tmp"/qel-*.log "$out"/ 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
# The program draws on the virtual display, whatever the suite's own platform is.
export QT_QPA_PLATFORM=xcb
# The page is composited through the window's GL surface: with no GL integration (the sanitized
# run turns it off) Qt 6.4's backing store follows a null context at its first flush.
unset QT_XCB_GL_INTEGRATION
mkdir -p "$XDG_CONFIG_HOME/Brenx" "$XDG_RUNTIME_DIR" "$tmp/docs" && chmod 700 "$XDG_RUNTIME_DIR"
flags="--disable-gpu --no-proxy-server --host-resolver-rules=MAP * ~NOTFOUND"
[ "$(id -u)" = 0 ] && flags="--no-sandbox $flags"
export QTWEBENGINE_CHROMIUM_FLAGS=$flags

doc=$tmp/docs/README.md
cp "$readme" "$doc"
printf '\n## Request flow\n\n```mermaid\ngraph LR\n  C[Client cache] --> S[Origin server]\n```\n' >> "$doc"
# What the file must hold after the edit: lines 3 and 4 (the first paragraph) become one line.
python3 - "$doc" "$tmp/expected.md" <<'EOF'
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
assert lines[3].startswith(b'httplib2 is a comprehensive') and lines[5] == b''
lines[3:5] = [b'Edited paragraph.']
open(sys.argv[2], 'wb').write(b'\n'.join(lines))
EOF

# Where things are on the 1400x900 screen with the window at 0,0 (the preview fills the tab).
FIRST_PARAGRAPH=${FIRST_PARAGRAPH:-"600 181"}
HEADING=${HEADING:-"700 128"}
FILE_MENU=${FILE_MENU:-"23 10"}
EXPORT_ITEM=${EXPORT_ITEM:-"90 239"}

start() {  # mode; prints "pid"
    printf '[appearance]\nmode=%s\n' "$1" > "$XDG_CONFIG_HOME/Brenx/Qel.conf"
    "$qel" "$doc" > "$tmp/qel-$1.log" 2>&1 &
    local pid=$! win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | tail -1)
        [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "FAIL: no window ($1)" >&2; kill $pid; return 1; }
    # No window manager: place and focus it ourselves, then type into the focused window.
    xdotool windowsize "$win" 1400 900 windowmove "$win" 0 0 windowfocus --sync "$win" 2>/dev/null
    sleep 2
    xdotool mousemove 600 400 click 1
    xdotool key ctrl+shift+m
    sleep 6
    echo "$pid"
}

quit() {  # the program runs once a session: the next start must find it gone
    kill "$1" 2>/dev/null
    while kill -0 "$1" 2>/dev/null; do sleep 0.2; done
}

shoot_diagram() {  # file: the end of the page, where the diagram is
    xdotool mousemove 900 500 click 1
    xdotool key End
    sleep 2
    import -window root "$out/$1"
}

pid=$(start light | tail -1)
[ -n "$pid" ] || fail "no program"
xdotool mousemove $FIRST_PARAGRAPH click --repeat 2 --delay 80 1
sleep 1
xdotool key ctrl+a
xdotool type "Edited paragraph."
sleep 0.5
import -window root "$out/markdown-editing.png"
xdotool mousemove $HEADING click 1
sleep 1
xdotool key ctrl+s
sleep 1
cmp "$doc" "$tmp/expected.md" || fail "the saved file differs from the expected bytes"

pdf=$tmp/docs/exported.pdf
xdotool mousemove $FILE_MENU click 1
sleep 1
xdotool mousemove $EXPORT_ITEM click 1
sleep 2
xdotool type "$pdf"
xdotool key Return
for _ in $(seq 50); do [ -s "$pdf" ] && break; sleep 0.2; done
sleep 1
shoot_diagram markdown-light.png
quit "$pid"

pid=$(start dark | tail -1)
[ -n "$pid" ] || fail "no program (dark)"
shoot_diagram markdown-dark.png
quit "$pid"

[ -s "$pdf" ] || fail "no PDF written"
info=$(pdfinfo "$pdf")
echo "$info" | grep -E "^Page size:.*\(A4\)" || fail "not A4: $info"
text=$(pdftotext "$pdf" -)
for words in "Introduction" "Edited paragraph." "HTTP and HTTPS" "Request flow" "Client cache" \
    "Origin server"; do
    grep -qF "$words" <<<"$text" || fail "the PDF lacks \"$words\""
done
echo PASS
