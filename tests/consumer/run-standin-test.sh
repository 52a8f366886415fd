#!/usr/bin/env bash
# The "installed PalSigslot" path, end to end, without the real library: writes
# a stand-in PalSigslot package into a prefix of its own (the project's signal
# header under a CMake package that exports Pal::Sigslot), builds the library,
# the simulator and the demo against it, and then
#  - runs the install consumer test on that build (find_package(hibrix) with
#    and without cmake_minimum_required, and pkg-config), where the consumer
#    is told only where hibrix is, not where PalSigslot is;
#  - builds the signal suite's shared cases with hibrix.pc's flags and runs it;
#  - moves the stand-in away and shows a consumer failing without it, then
#    finding it through PalSigslot_DIR.
#
#   run-standin-test.sh [JOBS]
#
# JOBS (default 2) bounds the parallel build. Exits 77 (skipped) when
# pkg-config is missing.
set -euo pipefail

jobs=${1:-2}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed: the stand-in package test is skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-standin.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

standin=$work/opt/pal-sigslot
step "stand-in PalSigslot package in $standin"
mkdir -p "$standin/include/sigslot" "$standin/lib/cmake/PalSigslot"
cp "$source_dir/compat/sigslot/signal.hpp" "$standin/include/sigslot/signal.hpp"
cat >"$standin/lib/cmake/PalSigslot/PalSigslotConfig.cmake" <<'EOF'
# A stand-in for an installed PalSigslot: the header-only target Pal::Sigslot.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
get_filename_component(_pal_sigslot_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Pal::Sigslot)
  add_library(Pal::Sigslot INTERFACE IMPORTED)
  set_target_properties(Pal::Sigslot PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_pal_sigslot_prefix}/include"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
unset(_pal_sigslot_prefix)
EOF
cat >"$standin/lib/cmake/PalSigslot/PalSigslotConfigVersion.cmake" <<'EOF'
set(PACKAGE_VERSION 1.2.3)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
EOF

build=$work/build
step "configure and build the library against it (-j$jobs)"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$standin" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DHIBRIX_BUILD_TESTS=OFF -DHIBRIX_BUILD_BENCH=OFF \
  -DHIBRIX_BUILD_WIDGETS=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the project"; }
grep -qF "Using the installed PalSigslot ($standin/lib/cmake/PalSigslot)" "$work/configure.log" \
  || { cat "$work/configure.log"; fail "the project did not take the stand-in PalSigslot"; }
cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the project"; }
grep -qF "$standin/include" "$build/compile_commands.json" || fail "nothing was compiled with the stand-in's include directory"
if grep -qF "$source_dir/compat" "$build/compile_commands.json"; then
  fail "the project's own signal header directory is still on the include path"
fi

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

step "the install consumer test on that build"
bash "$here/run-consumer-test.sh" "$build" "$libdir" "$version" OFF || fail "the install consumer test"

prefix=$work/hibrix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_cflags=$(pkg-config --cflags hibrix)
case " $pc_cflags " in
  *" -I$standin/include "*) ;;
  *) fail "hibrix.pc does not name the stand-in's include directory: $pc_cflags" ;;
esac

step "the signal suite's shared cases through hibrix.pc's flags"
# shellcheck disable=SC2086  # pkg-config's output is a list of flags
${CXX:-c++} -std=c++17 -Wall -Wextra -Werror $pc_cflags "$source_dir/tests/test_sigslot.cpp" \
  -o "$work/test_sigslot" -lgtest_main -lgtest -pthread >"$work/suite-build.log" 2>&1 \
  || { cat "$work/suite-build.log"; fail "building the signal suite against the stand-in"; }
"$work/test_sigslot" --gtest_brief=1 >"$work/suite.log" 2>&1 || { cat "$work/suite.log"; fail "the signal suite against the stand-in"; }

step "a consumer once the stand-in has moved"
mv "$standin" "$work/moved"
consumer_configure() {
  cmake -S "$here" -B "$work/moved-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$work/moved-configure.log" 2>&1
}
if consumer_configure; then
  fail "a consumer found PalSigslot where it no longer is"
fi
grep -q PalSigslot "$work/moved-configure.log" || { cat "$work/moved-configure.log"; fail "the failure does not name PalSigslot"; }
rm -rf "$work/moved-build"
consumer_configure -DPalSigslot_DIR="$work/moved/lib/cmake/PalSigslot" \
  || { cat "$work/moved-configure.log"; fail "a consumer pointed at the moved stand-in with PalSigslot_DIR"; }
cmake --build "$work/moved-build" >"$work/moved-build.log" 2>&1 || { cat "$work/moved-build.log"; fail "building that consumer"; }
out=$(LD_LIBRARY_PATH="$prefix/$libdir" "$work/moved-build/consumer") || fail "that consumer exited with $?"
[ "$(tail -n1 <<<"$out")" = "count: 4" ] || fail "that consumer printed: $out"
echo "the library, its package files and consumers work against a PalSigslot package in $standin"
