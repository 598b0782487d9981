#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor with the given files or folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" build
exec "$root/build/qel" "$@"
