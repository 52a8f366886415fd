#!/usr/bin/env bash
# The "installed PalSigslot" path, end to end, without the real library: writes
# a stand-in PalSigslot package into a prefix of its own (the project's signal
# header under a CMake package that exports Pal::Sigslot), builds the library,
# the simulator and the demo against it, and then
#  - runs the install consumer test on that build (find_package(hibrix) with
#    and without cmake_minimum_required, and pkg-config), where the consumer
#    is told only where hibrix is, not where PalSigslot is;
#  - builds the signal suite's shared cases with hibrix.pc's flags and runs it;
#  - puts a second, different PalSigslot first on a consumer's prefix path and
#    shows the consumer still built against the first;
#  - moves the stand-in away and shows a consumer failing without it, refusing
#    the second one with a message saying why, then finding the moved one
#    through PalSigslot_DIR.
#
#   run-standin-test.sh [JOBS]
#
# JOBS (default 4) bounds the parallel build. Only what the install holds is
# built (no examples: install_consumer builds them against an install, and
# here they would show nothing more). Exits 77 (skipped) when pkg-config is
# missing.
set -euo pipefail

jobs=${1:-4}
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

# A second PalSigslot, as another version would be: the same package files
# around a header that differs.
other=$work/opt/other-sigslot
mkdir -p "$other/include/sigslot" "$other/lib/cmake"
cp -r "$standin/lib/cmake/PalSigslot" "$other/lib/cmake/"
{ cat "$standin/include/sigslot/signal.hpp"; echo "// another release"; } >"$other/include/sigslot/signal.hpp"
sed -i 's/1\.2\.3/1.2.4/' "$other/lib/cmake/PalSigslot/PalSigslotConfigVersion.cmake"

build=$work/build
step "configure and build the library against it (-j$jobs)"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$standin" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DHIBRIX_BUILD_TESTS=OFF -DHIBRIX_BUILD_BENCH=OFF \
  -DHIBRIX_BUILD_WIDGETS=OFF -DHIBRIX_BUILD_EXAMPLES=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the project"; }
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
HIBRIX_CONSUMER_EXAMPLES=0 bash "$here/run-consumer-test.sh" "$build" "$libdir" "$version" OFF \
  || fail "the install consumer test"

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

consumer_configure() {
  rm -rf "$work/moved-build"
  cmake -S "$here" -B "$work/moved-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >"$work/moved-configure.log" 2>&1
}

step "a consumer with another PalSigslot first on its prefix path"
consumer_configure -DCMAKE_PREFIX_PATH="$other;$prefix" \
  || { cat "$work/moved-configure.log"; fail "a consumer with a second PalSigslot on its prefix path"; }
cmake --build "$work/moved-build" >"$work/moved-build.log" 2>&1 || { cat "$work/moved-build.log"; fail "building that consumer"; }
grep -qF "$standin/include" "$work/moved-build/compile_commands.json" \
  || fail "that consumer was not compiled with the library's own PalSigslot"
if grep -qF "$other/include" "$work/moved-build/compile_commands.json"; then
  fail "that consumer was compiled with the other PalSigslot"
fi

step "a consumer once the stand-in has moved"
mv "$standin" "$work/moved"
if consumer_configure; then
  fail "a consumer found PalSigslot where it no longer is"
fi
grep -q PalSigslot "$work/moved-configure.log" || { cat "$work/moved-configure.log"; fail "the failure does not name PalSigslot"; }
if consumer_configure -DCMAKE_PREFIX_PATH="$other;$prefix"; then
  fail "a consumer took a PalSigslot other than the library's"
fi
refusal=$(tr -s ' \n' '  ' <"$work/moved-configure.log")  # CMake wraps the message's lines
grep -qF "built against the PalSigslot 1.2.3 in $standin/lib/cmake/PalSigslot, but this project found a different one in $other/lib/cmake/PalSigslot" <<<"$refusal" \
  || { cat "$work/moved-configure.log"; fail "the refusal of the other PalSigslot does not say why"; }
consumer_configure -DPalSigslot_DIR="$work/moved/lib/cmake/PalSigslot" \
  || { cat "$work/moved-configure.log"; fail "a consumer pointed at the moved stand-in with PalSigslot_DIR"; }
cmake --build "$work/moved-build" >"$work/moved-build.log" 2>&1 || { cat "$work/moved-build.log"; fail "building that consumer"; }
out=$(LD_LIBRARY_PATH="$prefix/$libdir" "$work/moved-build/consumer") || fail "that consumer exited with $?"
[ "$(tail -n1 <<<"$out")" = "count: 4" ] || fail "that consumer printed: $out"
echo "the library, its package files and consumers work against a PalSigslot package in $standin"
