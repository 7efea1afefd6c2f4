#!/usr/bin/env bash
# Builds the program, then the Debian package build/packages/tesk-helper_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ -z "$(sed -n 's/^UPDATER_PUBKEY:STRING=//p' build/CMakeCache.txt)" ]; then
  echo "WARNING: this package has no release key (UPDATER_PUBKEY is empty): it will never look for or install updates." >&2
  echo "         Configure with -DUPDATER_PUBKEY=<base64 of the minisign public key> to package a build that updates itself." >&2
fi
(cd build && cpack -G DEB -B packages >/dev/null)
ls build/packages/tesk-helper_*_amd64.deb
