#!/usr/bin/env bash
# Installs what is missing, builds the programs (build/) and runs vantrel6 with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build_release.sh
exec ./build/vantrel6 "$@"
