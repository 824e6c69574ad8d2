#!/usr/bin/env bash
# Builds the release programs (build/) guided by a profile: a first build records where a run of
# log processing spends its time on a generated log (scripts/train_profile.sh), the second is laid
# out for it. The profile is recorded again only when the sources or the training changed.
set -euo pipefail
cd "$(dirname "$0")/.."
# A unity build, as the tests' release build is (scripts/test.sh): the program run is the one CI
# compiled.
configure() { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_UNITY=ON "$@" >/dev/null; }
profile=$PWD/build/profile
sources=$( (find src data tools bench -type f -print0 | sort -z | xargs -0 sha1sum
  sha1sum CMakeLists.txt scripts/train_profile.sh) | sha1sum | cut -d' ' -f1)
if [[ $(cat "$profile/sources" 2>/dev/null) != "$sources" ]]; then
  rm -rf "$profile"
  mkdir -p "$profile"
  configure -DVANTREL_PROFILE=generate -DVANTREL_PROFILE_DIR="$profile"
  cmake --build build
  bash scripts/train_profile.sh build/vantrel6
  echo "$sources" >"$profile/sources"
fi
configure -DVANTREL_PROFILE=use -DVANTREL_PROFILE_DIR="$profile"
cmake --build build
