#!/bin/bash
# A link made in the real program under xvfb-run, as a user makes it: the packaging guide is
# opened, a word is double-clicked, Ctrl+K opens the link dialog, the address is typed and Enter
# inserts the link; Ctrl+K on it shows the popover; Ctrl+S saves. The chapter that `unzip -p`
# gives back holds an <a href> with the address around that word, and its text is otherwise the
# original's. Once in the light and once in the dark scheme; screenshots of the dialog and the
# popover go to OUT.
# Usage: rich_link_end_to_end.sh QEL_BINARY EPUB OUT_FOLDER
set -u
qel=$1 book=$2 out=$3
if [ ! -f "$book" ]; then
    echo "no $book (scripts/fetch-test-data.sh)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'cp "$tmp"/qel-*.log "$out"/ 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/Brenx" "$XDG_RUNTIME_DIR" "$HOME" "$tmp/docs" && chmod 700 "$XDG_RUNTIME_DIR"

# Where things are on the 1400x900 screen with the window at 0,0: the word "official" in the
# guide's second paragraph.
WORD=${WORD:-"716 352"}

start() {  # mode file; prints "pid window"
    printf '[appearance]\nmode=%s\n' "$1" > "$XDG_CONFIG_HOME/Brenx/Qel.conf"
    "$qel" "$2" > "$tmp/qel-$1.log" 2>&1 &
    local pid=$! win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | tail -1)
        [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "FAIL: no window ($1)" >&2; kill $pid; return 1; }
    # No window manager: place and focus it ourselves.
    xdotool windowsize "$win" 1400 900 windowmove "$win" 0 0 windowfocus --sync "$win" 2>/dev/null
    sleep 4
    echo "$pid $win"
}

quit() {
    kill "$1" 2>/dev/null
    while kill -0 "$1" 2>/dev/null; do sleep 0.2; done
}

for mode in light dark; do
    doc=$tmp/docs/guide-$mode.epub
    address="https://qel.example/links/$mode?from=e2e"
    cp "$book" "$doc"
    read -r pid win < <(start "$mode" "$doc") || fail "start ($mode)"
    [ -n "$win" ] || fail "start ($mode)"
    # shellcheck disable=SC2086
    xdotool mousemove $WORD click --repeat 2 --delay 80 1
    sleep 0.5
    xdotool key ctrl+k
    sleep 1.5
    xdotool type --delay 20 "$address"
    sleep 0.5
    import -window root "$out/link-dialog-$mode.png"
    xdotool key Return
    sleep 1
    # Without a window manager nothing gives the main window its focus back.
    xdotool windowfocus --sync "$win" 2>/dev/null
    sleep 0.5
    # The cursor sits just after the new link: Ctrl+K now shows its popover.
    xdotool key ctrl+k
    sleep 1.5
    import -window root "$out/link-popover-$mode.png"
    xdotool key Escape
    sleep 0.5
    xdotool windowfocus --sync "$win" 2>/dev/null
    sleep 0.5
    xdotool key ctrl+s
    sleep 4
    quit "$pid"

    chapter=""
    for entry in $(unzip -Z1 "$doc" | grep -E '\.x?html?$'); do
        if unzip -p "$doc" "$entry" | grep -qF "href=\"${address//&/&amp;}\""; then
            chapter=$entry
            break
        fi
    done
    [ -n "$chapter" ] || fail "no chapter holds the link ($mode)"
    python3 - "$book" "$doc" "$chapter" "$address" <<'PY' || fail "the chapter is not the original with the link ($mode)"
import sys, zipfile, re, html
from html.parser import HTMLParser
book, doc, chapter, address = sys.argv[1:]
class Text(HTMLParser):
    def __init__(self):
        super().__init__(); self.out = []; self.skip = 0
    def handle_starttag(self, tag, attrs):
        if tag in ('head', 'script', 'style'): self.skip += 1
    def handle_endtag(self, tag):
        if tag in ('head', 'script', 'style'): self.skip -= 1
    def handle_data(self, d):
        if self.skip <= 0: self.out.append(d)
def text(data):
    p = Text(); p.feed(data.decode('utf-8')); return ' '.join(''.join(p.out).split())
new = zipfile.ZipFile(doc).read(chapter)
old = zipfile.ZipFile(book).read(chapter)
links = re.findall(rb'<a [^>]*href="([^"]*)"[^>]*>(.*?)</a>', new, re.S)
words = [re.sub(rb'<[^>]*>', b'', w) for h, w in links if html.unescape(h.decode()) == address]
print('link around:', words)
assert words == [b'official'], words
assert text(new) == text(old), 'the text changed'
PY
done
echo "PASS"
