#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers (build-test/) and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=ON >/dev/null
cmake --build build-test
# The release build too: both programs must build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
cmake --build build
cd build-test
ctest --output-on-failure -j "$(nproc)"
