#!/usr/bin/env bash
# The widget window's suite built with a given Qt: configures a build of its
# own with HIBRIX_QT_VERSION set, builds hibrix-widgets and test_widgets only,
# and runs the suite on Qt's offscreen platform.
#
#   run-with-qt.sh 5|6 [JOBS [CMAKE_OPTIONS...]]
#
# JOBS (default 2) bounds the parallel build; the options go to its configure. Exits 77 (skipped) when that
# Qt's development files are not installed.
set -euo pipefail

if [ $# -lt 1 ] || [[ $1 != [56] ]]; then
  echo "usage: $0 5|6 [JOBS [CMAKE_OPTIONS...]]" >&2
  exit 2
fi
qt=$1
jobs=${2:-2}
shift $(($# < 2 ? $# : 2))
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-qt$qt.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- configure with Qt $qt"
if ! cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DHIBRIX_QT_VERSION="$qt" \
     -DHIBRIX_BUILD_BENCH=OFF "$@" >"$work/configure.log" 2>&1; then
  if grep -q "provided by \"Qt$qt" "$work/configure.log"; then
    echo "Qt $qt's development files are not installed: the widget suite with Qt $qt is skipped"
    exit 77
  fi
  cat "$work/configure.log"
  fail "configuring with Qt $qt"
fi
grep -qF "The widget window builds with Qt $qt." "$work/configure.log" \
  || { cat "$work/configure.log"; fail "the build did not take Qt $qt"; }

echo "-- build hibrix-widgets and test_widgets (-j$jobs)"
cmake --build "$work/build" -j "$jobs" --target hibrix-widgets test_widgets >"$work/build.log" 2>&1 \
  || { tail -n 60 "$work/build.log"; fail "building with Qt $qt"; }
linked=$(ldd "$work/build/tests/test_widgets")
grep -qF "libQt${qt}Widgets.so" <<<"$linked" || fail "test_widgets is not linked with Qt $qt: $linked"

echo "-- the widget suite with Qt $qt"
QT_QPA_PLATFORM=offscreen "$work/build/tests/test_widgets" --gtest_brief=1 >"$work/suite.log" 2>&1 \
  || { cat "$work/suite.log"; fail "the widget suite with Qt $qt"; }
tail -n 1 "$work/suite.log"
