#!/usr/bin/env bash
# The report pages in headless Debian chromium, against the built-in web server of the program
# given (the test build's vantrel6). playwright-core comes from npm (package-lock.json).
# usage: run.sh PROGRAM
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: run.sh PROGRAM" >&2; exit 2; }
program=$(realpath "$1")
cd "$(dirname "$0")"
[ -x /usr/bin/chromium ] || { echo "chromium is missing: bash scripts/setup.sh installs it" >&2; exit 1; }
[ -f node_modules/playwright-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error
VANTREL_PROGRAM=$program exec node --test --test-reporter=spec report_pages.test.mjs
