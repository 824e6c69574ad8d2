#!/usr/bin/env bash
# Pages in headless Debian chromium, against the built-in web server of the program
# given (the test build's vantrel6), one test file. playwright-core comes from npm (package-lock.json).
# usage: run.sh PROGRAM TEST_FILE
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: run.sh PROGRAM TEST_FILE" >&2; exit 2; }
program=$(realpath "$1")
test_file=$(realpath "$2")
cd "$(dirname "$0")"
[ -x /usr/bin/chromium ] || { echo "chromium is missing: bash scripts/setup.sh installs it" >&2; exit 1; }
# Test files run in parallel: one of them installs, the others wait for it.
(
  flock 9
  [ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error
) 9>"${TMPDIR:-/tmp}/vantrel-browser-npm.lock"
VANTREL_PROGRAM=$program exec node --test --test-reporter=spec "$test_file"
