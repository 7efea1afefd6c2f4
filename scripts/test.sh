#!/usr/bin/env bash
# Builds everything, then runs every test: C++ unit tests, page unit tests, end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

echo "== C++ unit tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== Page unit tests"
(cd web && npx vitest run)

echo "== End-to-end tests"
/usr/bin/python3 -m pytest -q tests/e2e tests/mock_platform
