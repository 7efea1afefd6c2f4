#!/usr/bin/env bash
# Builds the program, then the Debian package build/packages/tesk-helper_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
(cd build && cpack -G DEB -B packages >/dev/null)
ls build/packages/tesk-helper_*_amd64.deb
