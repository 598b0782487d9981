#!/usr/bin/env bash
# The one list of Debian packages Qel needs to build, test and run. Installs only what is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config git lld
  # core
  libre2-dev zlib1g-dev
  # rich documents: the shared zip reader of the editor and the book plug-ins
  libzip-dev
  # application
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  # the updater's SHA-256 of the installer (libcrypto); its tests make their certificate with openssl
  libssl-dev openssl
  fonts-dejavu-core fontconfig
  # tests and benchmarks (file, dbus-daemon, python3 and setpriv drive the end-to-end tests)
  libgtest-dev libgmock-dev libbenchmark-dev file dbus-daemon python3 util-linux
  # jq reads the project and session files the workspace tests write; chattr (e2fsprogs) locks a folder
  jq e2fsprogs
  # outside tools the tests compare against
  icu-devtools perl grep git ripgrep codesearch coreutils
  # the text view benchmark compares its memory with vim's resident size (through GNU time)
  vim time
  # Unicode break test files the segmenter is checked against
  unicode-data
  # image readers the image plug-in relies on (webp, tif, tiff; svg) and the tools its tests compare against
  qt6-image-formats-plugins libqt6svg6 python3-pil libimage-exiftool-perl librsvg2-bin
  # the image plug-in decodes JPEG with libjpeg-turbo itself (its RGBA output)
  libjpeg62-turbo-dev
  # the C/C++ language server the client plug-in drives, the compiler its tests compare with, the
  # googletest sources they open, and the YAML reader that checks the generated ".clangd"
  clangd clang googletest python3-yaml
  # the RTF reader's tests make their inputs with LibreOffice and pandoc; its benchmark runs unrtf;
  # pandoc is also the outside FictionBook reader and writer of the FB2 tests, which check with xmllint
  libreoffice-writer-nogui pandoc unrtf
  # the EPUB plug-in's tests read and check the books with unzip, zipinfo, xmllint and epubcheck;
  # zip is the writer's benchmark yardstick
  unzip zip libxml2-utils epubcheck
  # the decoders the image benchmarks run beside the plug-in (djpeg, pngtopnm)
  libjpeg-turbo-progs netpbm
  # the highlighter the syntax stand-in's spans and speed are compared with
  python3-pygments
  # the PDF plug-in's parser library; qpdf and pdfinfo make and check its test files
  libqpdf-dev qpdf poppler-utils
  # the PDF extraction's tests set a text with groff's own PDF writer and through PostScript and
  # Ghostscript's ps2pdf
  groff ghostscript
  # the PDF plug-in's plain-text mode reads pages through Qt PDF
  qt6-pdf-dev
  # the main window's end-to-end tests run the real program on a virtual display, find its window and
  # take screenshots of it
  xvfb xdotool imagemagick
  # the PDF tab's end-to-end test: the desktop's URL opener hands web links to $BROWSER
  xdg-utils
  # the table tab's end-to-end test reads the clipboard with xclip; its benchmark runs miller's
  # CSV reader beside the row index
  xclip miller
  # the Markdown and HTML preview's web engine; cmark is the Markdown renderer its benchmark runs beside it
  qt6-webengine-dev cmark
  # the generator of the PDF font tables reads the Adobe Glyph List (fonttools) and Ghostscript's
  # MacExpert encoding
  python3-fonttools libgs10-common
  # per-user file associations: xdg-mime, the desktop database and its validator, and gio, which
  # the tests ask for a file's content type
  xdg-utils desktop-file-utils libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# scripts/fetch-test-data.sh fetches npm test inputs with npm pack; a node install that carries
# its own npm is kept.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Markdown preview's page libraries (markdown-it, Mermaid) as webplugins/package-lock.json pins
# them; node_modules is not tracked. Installed again only when the lock file changed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lock_sum=$(sha256sum "$root/webplugins/package-lock.json" | cut -d' ' -f1)
stamp=$root/webplugins/node_modules/.qel-lock-sha256
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
  echo "deps: npm ci in webplugins/"
  (cd "$root/webplugins" && npm ci --ignore-scripts --omit=dev --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$stamp"
fi
