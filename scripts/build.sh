#!/usr/bin/env bash
# Configures and builds one configuration of tessel.
#   scripts/build.sh release   -> build/          (g++, warnings as errors)
#   scripts/build.sh sanitize  -> build-sanitize/ (clang, ASan+UBSan, libFuzzer targets)
#   scripts/build.sh tsan      -> build-tsan/     (clang, ThreadSanitizer)
# Targets after the configuration build only those (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."
config="${1:-release}"
jobs="${JOBS:-$(nproc)}"

case "$config" in
  release)
    dir=build
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
          -DTESSEL_WERROR=ON)
    ;;
  sanitize)
    dir=build-sanitize
    args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
          -DCMAKE_CXX_FLAGS=-O1 -DBUILD_SHARED_LIBS=OFF
          -DTESSEL_SANITIZE=ON -DTESSEL_FUZZ=ON)
    ;;
  tsan)
    dir=build-tsan
    args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
          -DCMAKE_CXX_FLAGS=-O1 -DTESSEL_TSAN=ON -DTESSEL_BENCH=OFF)
    ;;
  *)
    echo "usage: $0 [release|sanitize|tsan]" >&2
    exit 2
    ;;
esac

# Sources are compiled in batches (TESSEL_UNITY_BUILD=OFF: file by file, for
# quick rebuilds while editing); TESSEL_TEST_PARTS=N lists each test program
# as N ctest tests instead of one per case (tests/CMakeLists.txt).
args+=(-DTESSEL_UNITY_BUILD="${TESSEL_UNITY_BUILD:-ON}" -DTESSEL_TEST_PARTS="${TESSEL_TEST_PARTS:-0}")
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
ninja -C "$dir" -j "$jobs" "${@:2}"
