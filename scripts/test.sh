#!/usr/bin/env bash
# Installs what is missing, builds and runs all tests: every test program with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-test/), the test programs that start threads
# (log processing, database, program control) with ThreadSanitizer (build-tsan/), and the
# release build of both programs (build/), which the browser tests drive. Each phase says how
# long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
phase() {
  local start=$SECONDS
  "$@"
  echo "phase took $((SECONDS - start)) s: $*"
}
# Each build compiles the whole library once: as a unity build that is far quicker.
configure() { cmake -S . -B "$1" -G Ninja -DVANTREL_UNITY=ON "${@:2}" >/dev/null; }
# The benchmarks must build: they are built here, against the test build's library. In the
# release build each would be a whole-program optimised link of the library of its own, the
# larger part of that build's time.
# The browser tests drive the release program built below (see CMakeLists.txt).
configure build-test -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_TEST_SHARDS=ON -DVANTREL_BENCH=ON \
    -DVANTREL_BROWSER_PROGRAM="$PWD/build/vantrel6"
phase cmake --build build-test
# The release build of both programs (without the profile that scripts/run.sh trains: the code
# is the same).
configure build -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF -DVANTREL_PROFILE=
phase cmake --build build
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON -DVANTREL_TEST_SHARDS=ON
phase cmake --build build-tsan
# Many tests wait on peers, servers and child processes: run more of them than there are cores.
jobs=$(($(nproc) * 2))
(cd build-test && phase ctest --output-on-failure -j "$jobs")
(cd build-tsan && phase ctest --output-on-failure -j "$jobs")
