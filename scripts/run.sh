#!/usr/bin/env bash
# Installs what is missing, builds the programs (build/) and runs vantrel6 with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
cmake --build build
exec ./build/vantrel6 "$@"
