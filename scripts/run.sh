#!/usr/bin/env bash
# Builds and starts TESK Helper. Arguments are passed to the program (for example a rariravivo: link).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/tesk-helper "$@"
