#!/usr/bin/env bash
# Runs lupdate over app/ into copies of the catalogues and fails when that would change them, i.e.
# when a tr() text of the sources is missing from a catalogue or a catalogue holds one that is gone.
# With --update the catalogues themselves are rewritten (new texts come in unfinished).
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
if [[ ! -x "$LUPDATE" ]]; then
    echo "check-translations: $LUPDATE not found, skipped" >&2
    exit 0
fi
dir=app/resources/i18n
if [[ "${1:-}" != --update ]]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    cp "$dir"/qel_*.ts "$tmp"/
    dir=$tmp
fi
# lupdate reads only literal contexts and texts: one held in a variable is never translated.
if hidden=$(grep -rnE '(::translate|(^|[^[:alnum:]_.>])tr|QT_TRANSLATE_NOOP|QT_TR_NOOP)\(\s*[^"[:space:])]' \
        app --include='*.cpp' --include='*.h'); then
    echo "$hidden" >&2
    echo "check-translations: a context or text above is not a literal, so lupdate cannot see it" >&2
    exit 1
fi
opts=(-I . -locations none -no-obsolete -silent app)
"$LUPDATE" "${opts[@]}" -ts "$dir/qel_ru.ts" "$dir/qel_es.ts"
# English needs only the plural forms; every other text is shown as written.
"$LUPDATE" "${opts[@]}" -pluralonly -ts "$dir/qel_en.ts"
if [[ "${1:-}" != --update ]]; then
    status=0
    for f in "$dir"/qel_*.ts; do
        diff -u "app/resources/i18n/$(basename "$f")" "$f" || status=1
    done
    if [[ $status != 0 ]]; then
        echo "check-translations: catalogues are behind the sources; run scripts/check-translations.sh --update" >&2
        exit 1
    fi
fi
