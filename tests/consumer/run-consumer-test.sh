#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds a user's program against it
# through find_package(hibrix) (with the README's CMakeLists.txt, the test's
# own, and that one without cmake_minimum_required) and through pkg-config,
# then runs each; and builds every example against it, each finding the
# package by itself. The compiler is made to default to gnu++14, as older
# ones do: the package files must bring C++17 themselves.
#
#   run-consumer-test.sh BUILD_DIR LIBDIR VERSION OWN_SIGSLOT [SANITIZE]
#
# JOBS in the environment (default 4) bounds the examples' parallel build;
# HIBRIX_CONSUMER_EXAMPLES=0 leaves the examples out (for a caller that
# has built them against an install already).
#
# LIBDIR is the build's CMAKE_INSTALL_LIBDIR, OWN_SIGSLOT is ON when the build
# uses the project's own sigslot header, SANITIZE the build's sanitizer list:
# the program is built with the same sanitizers, as a sanitized library needs.
# Exits 77 (skipped) when pkg-config is missing.
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 BUILD_DIR LIBDIR VERSION OWN_SIGSLOT [SANITIZE]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
libdir=$2
version=$3
own_sigslot=$4
sanitize=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# shellcheck source=consumer-lib.sh
. "$here/consumer-lib.sh"

real_cxx=$(command -v "${CXX:-c++}") || fail "no C++ compiler ${CXX:-c++}"
cat >"$work/c++-gnu14" <<EOF
#!/bin/sh
exec "$real_cxx" -std=gnu++14 "\$@"
EOF
chmod +x "$work/c++-gnu14"
export CXX=$work/c++-gnu14

step "install $build into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

step "check the installed tree"
lib=$prefix/$libdir
[ -f "$lib/libhibrix.so.$version" ] || fail "no $lib/libhibrix.so.$version"
soname=$(readelf -d "$lib/libhibrix.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libhibrix.so.${version%%.*}" ] || fail "SONAME is '$soname'"
[ "$(readlink "$lib/libhibrix.so")" = "$soname" ] || fail "libhibrix.so does not point at $soname"
for f in include/hibrix/libhibrix.h include/hibrix/hibbutton.h include/hibrix/hibrotarydial.h \
         "$libdir/cmake/hibrix/hibrixConfig.cmake" "$libdir/cmake/hibrix/hibrixConfigVersion.cmake" \
         "$libdir/cmake/hibrix/hibrixTargets.cmake" "$libdir/pkgconfig/hibrix.pc" \
         bin/pigpiod-sim bin/hibrix-demo share/hibrix/demo.board share/hibrix/demo.script; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for internal in pigpiod_client.h notification_probe.h console_lines.h; do
  [ ! -e "$prefix/include/hibrix/$internal" ] || fail "the internal $internal was installed"
done
if [ "$own_sigslot" = ON ]; then
  [ -f "$prefix/include/hibrix/sigslot/signal.hpp" ] || fail "the own sigslot header is missing"
else
  [ ! -e "$prefix/include/hibrix/sigslot" ] || fail "the own sigslot header was installed next to PalSigslot"
fi
if grep -rlF -e "$source_dir" -e "$build" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
  fail "the package files above name the source or build tree"
fi
# The installed programs find the installed library by themselves.
# (ldd's output captured first: a pipe into grep -q fails under pipefail
# when grep quits at its match before ldd is done.)
loaded=$(ldd "$prefix/bin/hibrix-demo")
if grep -q 'not found' <<<"$loaded"; then
  echo "$loaded" >&2
  fail "the installed hibrix-demo does not find its libraries"
fi

step "consumer through the README's CMakeLists.txt"
# The README's whole file, as a user copies it, around the test's program.
mkdir "$work/src-readme"
awk '/^## Use it in your program/ { section = 1 }
     section && /^```cmake$/ { block = 1; next }
     block && /^```$/ { exit }
     block { print }' "$source_dir/README.md" >"$work/src-readme/CMakeLists.txt"
readme_program=$(sed -n 's/^add_executable(\([^ )]*\) .*/\1/p' "$work/src-readme/CMakeLists.txt")
[ -n "$readme_program" ] || fail "no CMakeLists.txt with an add_executable in the README's \"Use it in your program\""
cp "$here/main.cpp" "$work/src-readme/"
cmake -S "$work/src-readme" -B "$work/cmake-build-readme" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror ${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
  >"$work/configure-readme.log" 2>&1 || { cat "$work/configure-readme.log"; fail "configuring the README's consumer"; }
if grep -q 'CMake Warning' "$work/configure-readme.log"; then
  cat "$work/configure-readme.log"
  fail "configuring the README's consumer warns"
fi
cmake --build "$work/cmake-build-readme" >"$work/build-readme.log" 2>&1 || { cat "$work/build-readme.log"; fail "building the README's consumer"; }
check_output "README's" "$work/cmake-build-readme/$readme_program"

step "consumer through find_package(hibrix)"
# Copied out of the source tree, so nothing but the prefix can be found.
mkdir "$work/src"
cp "$here/CMakeLists.txt" "$here/main.cpp" "$work/src/"
cmake -S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the consumer"; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the consumer"; }
if grep -qF -e "$source_dir" -e "$build" "$work/cmake-build/compile_commands.json"; then
  fail "the consumer was compiled with paths into the source or build tree"
fi
check_output find_package "$work/cmake-build/consumer"

step "consumer through find_package(hibrix), with no cmake_minimum_required"
# The README's snippet sets no minimum; CMake then reads the package files
# under its oldest policies.
mkdir "$work/src-no-minimum"
grep -v '^cmake_minimum_required' "$here/CMakeLists.txt" >"$work/src-no-minimum/CMakeLists.txt"
cp "$here/main.cpp" "$work/src-no-minimum/"
cmake -S "$work/src-no-minimum" -B "$work/cmake-build-no-minimum" -Wno-dev -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
  >"$work/configure-no-minimum.log" 2>&1 || { cat "$work/configure-no-minimum.log"; fail "configuring the consumer with no cmake_minimum_required"; }
cmake --build "$work/cmake-build-no-minimum" >"$work/build-no-minimum.log" 2>&1 || { cat "$work/build-no-minimum.log"; fail "building the consumer with no cmake_minimum_required"; }
check_output "find_package (no cmake_minimum_required)" "$work/cmake-build-no-minimum/consumer"

if [ "${HIBRIX_CONSUMER_EXAMPLES:-1}" != 0 ]; then
  step "every example built against the prefix"
  # Each as a user copies it out of the tree, side by side under one project
  # that builds them in parallel: no example sees another's targets (imported
  # targets belong to the directory that found them), so each finds the
  # package itself. They are only built: the examples' own tests run them
  # under the simulator.
  mkdir "$work/examples"
  {
    echo 'cmake_minimum_required(VERSION 3.16)'
    echo 'project(hibrix_examples LANGUAGES CXX)'
  } >"$work/examples/CMakeLists.txt"
  for example_dir in "$source_dir"/examples/*/; do
    example=$(basename "$example_dir")
    cp -r "$example_dir" "$work/examples/$example"
    echo "add_subdirectory($example)" >>"$work/examples/CMakeLists.txt"
  done
  cmake -S "$work/examples" -B "$work/examples/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror ${flags[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/examples.log" 2>&1 \
    && cmake --build "$work/examples/build" -j "${JOBS:-4}" >>"$work/examples.log" 2>&1 \
    || { cat "$work/examples.log"; fail "the examples do not build against the prefix"; }
fi

if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed: the pkg-config consumer is skipped"
  exit 77
fi
step "consumer through pkg-config"
export PKG_CONFIG_PATH="$lib/pkgconfig"
pc_flags=$(pkg-config --cflags --libs hibrix) || fail "pkg-config does not know hibrix"
[ "$(pkg-config --modversion hibrix)" = "$version" ] || fail "pkg-config reports version $(pkg-config --modversion hibrix)"
# shellcheck disable=SC2086  # pkg-config's output is a list of flags
# No -std of its own: the compiler's gnu++14 default, then the flags'.
"$CXX" -Wall -Wextra -Werror "${flags[@]}" "$work/src/main.cpp" -o "$work/pc-consumer" $pc_flags \
  -Wl,-rpath,"$lib" || fail "building the consumer with: $pc_flags"
check_output pkg-config "$work/pc-consumer"
echo "both consumers built and ran against $prefix"
