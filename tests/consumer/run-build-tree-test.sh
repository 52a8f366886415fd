#!/usr/bin/env bash
# A user's program built against a build tree, used where it is (no
# install): through find_package(hibrix) with CMAKE_PREFIX_PATH=BUILD_DIR and
# through pkg-config with PKG_CONFIG_PATH=BUILD_DIR; each is run.
#
#   run-build-tree-test.sh BUILD_DIR [SANITIZE]
#
# SANITIZE is the build's sanitizer list, which the program is built with
# too. Exits 77 (skipped) for the pkg-config part when pkg-config is missing.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SANITIZE]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
sanitize=${2:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-build-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=consumer-lib.sh
. "$here/consumer-lib.sh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

step "consumer through find_package(hibrix) with CMAKE_PREFIX_PATH=$build"
mkdir "$work/src"
cp "$here/CMakeLists.txt" "$here/main.cpp" "$work/src/"
cmake -S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$build" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "configuring the consumer against the build tree"; }
grep -q "^hibrix_DIR:PATH=$build\$" "$work/cmake-build/CMakeCache.txt" \
  || { grep hibrix_DIR "$work/cmake-build/CMakeCache.txt"; fail "the consumer found another hibrix than $build"; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the consumer"; }
check_output find_package "$work/cmake-build/consumer"

if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed: the pkg-config consumer is skipped"
  exit 77
fi
step "consumer through pkg-config with PKG_CONFIG_PATH=$build"
export PKG_CONFIG_PATH=$build
pc_flags=$(pkg-config --cflags --libs hibrix) || fail "pkg-config does not know hibrix"
# Every directory it names is there.
for flag in $pc_flags; do
  case $flag in
    -I* | -L*) [ -d "${flag:2}" ] || fail "hibrix.pc names a directory that is not there: $flag" ;;
  esac
done
[ "$(pkg-config --modversion hibrix)" = "$version" ] || fail "pkg-config reports version $(pkg-config --modversion hibrix)"
libdir=$(pkg-config --variable=libdir hibrix)
# shellcheck disable=SC2086  # pkg-config's output is a list of flags
"${CXX:-c++}" -Wall -Wextra -Werror "${flags[@]}" "$here/main.cpp" -o "$work/pc-consumer" $pc_flags \
  -Wl,-rpath,"$libdir" || fail "building the consumer with: $pc_flags"
check_output pkg-config "$work/pc-consumer"
echo "both consumers built and ran against the build tree $build"
