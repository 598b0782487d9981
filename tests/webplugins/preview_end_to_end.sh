#!/bin/bash
# The HTML preview in the real program under xvfb-run, used as a user would: a debian-handbook
# page with its images is previewed (screenshots light and dark in OUT), and in a crafted page a
# click on a link to the test server reaches the desktop's opener while the server never saw the
# page's image of it; a click on a link out of the folder opens nothing and the page stays.
# Usage: preview_end_to_end.sh QEL_BINARY HANDBOOK_FOLDER OUT_FOLDER
set -u
qel=$1 handbook=$2 out=$3
if [ ! -d "$handbook/images" ]; then
    echo "no debian-handbook in $handbook (scripts/fetch-test-data.sh)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'kill $server_pid 2>/dev/null; cp "$tmp"/qel-*.log "$out"/ 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A temporary home, and an xdg-open first on PATH that only logs what it is given.
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
# The program draws on the virtual display, whatever the suite's own platform is.
export QT_QPA_PLATFORM=xcb
# The page is composited through the window's GL surface: with no GL integration (the sanitized
# run turns it off) Qt 6.4's backing store follows a null context at its first flush.
unset QT_XCB_GL_INTEGRATION
mkdir -p "$tmp/bin" "$XDG_CONFIG_HOME/Brenx" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '#!/bin/sh\necho "$1" >> %s/opened.log\n' "$tmp" > "$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export PATH=$tmp/bin:$PATH
flags="--disable-gpu --no-proxy-server --host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"
[ "$(id -u)" = 0 ] && flags="--no-sandbox $flags"
export QTWEBENGINE_CHROMIUM_FLAGS=$flags

# The web: a folder with a page and an image, logging every request.
mkdir -p "$tmp/web" "$tmp/site/sub"
echo "<p>away</p>" > "$tmp/web/target.html"
cp "$handbook/images/aptitude.png" "$tmp/web/target.png"
python3 "$here/web_server.py" "$tmp/web" > "$tmp/server.log" &
server_pid=$!
for _ in $(seq 50); do [ -s "$tmp/server.log" ] && break; sleep 0.1; done
port=$(head -1 "$tmp/server.log")
[ -n "$port" ] || fail "no server"
echo secret > "$tmp/site/secret.txt"
cat > "$tmp/site/sub/crafted.html" <<EOF
<h1><a href="http://127.0.0.1:$port/target.html">SERVER LINK</a></h1>
<p><img src="http://127.0.0.1:$port/target.png" alt="server image"></p>
<h1><a href="../secret.txt">SECRET LINK</a></h1>
EOF

cp -r "$handbook" "$tmp/handbook"
page=$tmp/handbook/sect.debian-internals.html

run() {  # mode file shot
    printf '[appearance]\nmode=%s\n' "$1" > "$XDG_CONFIG_HOME/Brenx/Qel.conf"
    "$qel" "$2" > "$tmp/qel-$1.log" 2>&1 &
    local pid=$!
    local win=""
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
    import -window root "$out/$3"
    echo "$pid $win"
}

quit() {  # the program runs once a session: the next start must find it gone
    kill "$1" 2>/dev/null
    while kill -0 "$1" 2>/dev/null; do sleep 0.2; done
}

read -r pid win < <(run light "$page" handbook-light.png | tail -1)
quit "$pid"
read -r pid win < <(run dark "$page" handbook-dark.png | tail -1)
quit "$pid"

read -r pid win < <(run light "$tmp/site/sub/crafted.html" crafted-before.png | tail -1)
# The preview takes the tab's place; the links are the page's two headings.
LINK_SERVER=${LINK_SERVER:-"450 88"}
LINK_SECRET=${LINK_SECRET:-"450 188"}
xdotool mousemove $LINK_SERVER click 1
sleep 2
xdotool mousemove $LINK_SECRET click 1
sleep 2
import -window root "$out/crafted-after.png"
quit "$pid"

echo "opened: $(cat "$tmp/opened.log" 2>/dev/null)"
echo "server: $(tail -n +2 "$tmp/server.log" | tr '\n' ' ')"
grep -qx "http://127.0.0.1:$port/target.html" "$tmp/opened.log" || fail "the server link was not opened"
[ "$(wc -l < "$tmp/opened.log")" = 1 ] || fail "more than the server link was opened"
grep -q "target.png" "$tmp/server.log" && fail "the server saw the page's image"
grep -q "target.html" "$tmp/server.log" && fail "the view itself went to the server"
echo PASS
