#!/usr/bin/env bash
# Runs tests of one test program again and again, each round as a program of its own, and
# counts the rounds that failed: for faults that show only now and then (a crash as a helper
# thread ends, a race). Not part of scripts/test: a round of the many-users test takes seconds.
#
#   bench/repeat-test.sh [-n ROUNDS] BUILD PROGRAM [FILTER]
#
# BUILD is a build directory: build-windows (made by scripts/build-windows; its tests run under
# Wine with the Windows client programs), build-tsan (configured and built here with
# ThreadSanitizer, -DARC_SANITIZE_THREAD=ON, PROGRAM and the programs it runs only), or any
# other built one. PROGRAM is a test program (backup_tests), FILTER a GoogleTest filter (all
# of its tests when left out). ROUNDS is 200 unless given. The tests use the server that the
# ARC_TEST_PG* variables name, or a throwaway one. Each failed round's output is kept in
# BUILD/repeat-<round>.log; the last line says how many rounds passed. For example:
#
#   bench/repeat-test.sh build-windows backup_tests \
#     ConvBatUpdBackupTest.ManyUsersAreSavedSideBySideAndWarnedAboutInRowOrder
#   bench/repeat-test.sh -n 3 build-tsan backup_tests
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/common.sh"
. "$ARC_ROOT/scripts/lib/windows.sh"
. "$ARC_ROOT/bench/lib/bench.sh"
cd "$ARC_ROOT"

usage() { echo "usage: bench/repeat-test.sh [-n ROUNDS] BUILD PROGRAM [FILTER]" >&2; exit 2; }
rounds=200
while getopts n: option; do
  case $option in
    n) rounds=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] && [ $# -le 3 ] || usage
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bench/repeat-test.sh: ROUNDS must be a positive number: $rounds" >&2; exit 2; }
build=${1%/} program=$2 filter=${3:-*}

if [ "$build" = build-tsan ]; then
  ARC_BUILD_TARGETS=$program arc_build_logged build-tsan arc_build build-tsan -DARC_SANITIZE_THREAD=ON -DARC_BENCH=OFF
fi
run=("$build/tests/$program")
[ -f "$build/wine-run" ] && run=("$build/wine-run" "$build/tests/$program.exe")
[ -f "${run[-1]}" ] || { echo "bench/repeat-test.sh: ${run[-1]} is not built" >&2; exit 1; }

bench_pg_use
[ -f "$build/wine-run" ] && export ARC_TEST_PGBIN="Z:$ARC_WINDOWS_DEPS/pgsql/bin"
failed=0 start=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  log=$build/repeat-$round.log
  if TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1} "${run[@]}" --gtest_filter="$filter" >"$log" 2>&1; then
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "round $round failed: $log" >&2
  fi
done
echo "$program $filter in $build: $((rounds - failed)) of $rounds rounds passed in $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
