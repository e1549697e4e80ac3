#!/usr/bin/env bash
# The whole test run: the suite, the examples against the installed package,
# the suite again under ASan+UBSan, once more under ThreadSanitizer, then
# every fuzz target for a bounded time over its seed corpus.  Each stage
# builds only what it runs (no benchmarks; fuzzers only for the fuzz stage).
# Installs what it needs.  The database suites run on SQLite
# and on a throw-away PostgreSQL cluster that this script starts (a Unix
# socket in a temporary folder, no network port) and stops at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-10}"
# The release suite mostly waits (peer processes, the bus, the database
# server), so it runs two test programs per core; the sanitizer suites, which
# also mostly wait but use more of a core, three per two cores.
release_test_jobs="${RELEASE_TEST_JOBS:-$((jobs * 2))}"
sanitizer_test_jobs="${SANITIZER_TEST_JOBS:-$(((jobs * 3 + 1) / 2))}"
# ctest runs each test program as TESSEL_TEST_PARTS tests of a share of its
# cases each, not one program start per case (tests/CMakeLists.txt).
export TESSEL_TEST_PARTS="${TESSEL_TEST_PARTS:-4}"
# What the suite runs: the test programs and the tessel program they call.
suite=(tessel_tool tessel_man tests/all)

declare -a timings=()
stage() {  # stage NAME COMMAND...
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  local took=$((SECONDS - start))
  timings+=("$(printf '%-28s %5ds' "$name" "$took")")
  echo "=== $name: ${took}s"
}

# One fuzz target for FUZZ_SECONDS over its seed corpus; its log and exit
# status go to WORK/NAME.log and WORK/NAME.status.
fuzz_one() {  # fuzz_one BINARY WORK
  local bin=$1 work=$2
  local name=${bin##*/fuzz_}
  local seeds=$root/fuzz/corpus/$name
  mkdir -p "$work/$name"
  local args=("$work/$name")
  [ -d "$seeds" ] && args+=("$seeds")
  local status=0
  "$bin" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 "${args[@]}" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

# Every fuzz target, FUZZ_JOBS (default: one per core) at a time; each
# target's summary, or the end of its log when it failed, in name order.
run_fuzzers() {
  local dir=$root/build-sanitize/fuzz
  local parallel=${FUZZ_JOBS:-$jobs}
  local work
  work=$(mktemp -d)
  local bins=() bin
  for bin in "$dir"/fuzz_*; do
    [ -x "$bin" ] && bins+=("$bin")
  done
  if [ ${#bins[@]} -eq 0 ]; then
    echo "no fuzz targets"
    rm -rf "$work"
    return 0
  fi
  echo "${#bins[@]} targets, ${fuzz_seconds}s each, $parallel at a time"
  for bin in "${bins[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    fuzz_one "$bin" "$work" &
  done
  wait
  local failed=0 name
  for bin in "${bins[@]}"; do
    name=${bin##*/fuzz_}
    echo "--- fuzz_$name"
    if [ "$(cat "$work/$name.status" 2>/dev/null || echo 1)" != 0 ]; then
      tail -n 60 "$work/$name.log"
      echo "fuzz_$name failed" >&2
      failed=1
    else
      grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/$name.log" || true
    fi
  done
  rm -rf "$work"
  return $failed
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

start_postgres() {
  pg_root=$(mktemp -d /tmp/tessel-pg.XXXXXX)
  chmod 755 "$pg_root"
  TESSEL_PG_SERVICE=$(scripts/pg_cluster.sh start "$pg_root/cluster")
  export TESSEL_PG_SERVICE
  echo "PostgreSQL test cluster at $TESSEL_PG_SERVICE"
}
stop_postgres() {
  if [ -n "${pg_root:-}" ]; then
    scripts/pg_cluster.sh stop "$pg_root/cluster" || true
    rm -rf "$pg_root"
  fi
}
trap stop_postgres EXIT

# Builds the Debian packages of the release build, unpacks them into a
# scratch folder, runs the program from there and builds the examples
# against the development package.
check_packages() {
  local work
  work=$(mktemp -d /tmp/tessel-packages.XXXXXX)
  ninja -C build -j "$jobs" tessel_tool tessel_man
  (cd build && cpack -G DEB -B "$work/debs" >/dev/null)
  local deb
  for deb in "$work"/debs/*.deb; do
    echo "${deb##*/}"
    dpkg-deb -x "$deb" "$work/root"
  done
  local status=0
  "$work/root/usr/bin/tessel" --version || status=$?
  [ -f "$work/root/usr/share/man/man1/tessel.1" ] || { echo "no man page" >&2; status=1; }
  if [ $status -eq 0 ]; then
    cmake -S examples -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/root/usr" >/dev/null &&
      ninja -C "$work/consumer" -j "$jobs" port_client || status=$?
  fi
  rm -rf "$work"
  return $status
}

# Installs the release build into a scratch prefix, builds the examples
# against it with find_package(tessel) and runs them on a bus of their own.
run_examples() {
  local work
  work=$(mktemp -d /tmp/tessel-examples-ci.XXXXXX)
  cmake --install build --prefix "$work/prefix" >/dev/null
  cmake -S examples -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  ninja -C "$work/build" -j "$jobs"
  local status=0
  PATH="$work/prefix/bin:$PATH" timeout 120 examples/run.sh "$work/build" || status=$?
  rm -rf "$work"
  return $status
}

stage "setup" scripts/setup.sh
stage "postgres cluster" start_postgres
stage "build release" scripts/build.sh release "${suite[@]}"
stage "test release" ctest --test-dir build -j "$release_test_jobs" --output-on-failure --timeout 600
stage "examples" run_examples
stage "packages" check_packages
stage "api reference" doxygen docs/Doxyfile
stage "build sanitize" scripts/build.sh sanitize "${suite[@]}"
stage "test sanitize" ctest --test-dir build-sanitize -j "$sanitizer_test_jobs" --output-on-failure --timeout 900
stage "build tsan" scripts/build.sh tsan "${suite[@]}"
stage "test tsan" ctest --test-dir build-tsan -j "$sanitizer_test_jobs" --output-on-failure --timeout 900
stage "build fuzz" scripts/build.sh sanitize fuzz/all
stage "fuzz" run_fuzzers

echo
echo "stage timings:"
printf '  %s\n' "${timings[@]}"
