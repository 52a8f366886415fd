#!/usr/bin/env bash
# Checks the Debian packages that `./run package` built, as a user would meet
# them: the five packages with their copyright, changelog and man pages, Qt
# needed by the demos' package only, lintian without errors, and then, with
# the packages unpacked into a throwaway root, an example from libhibrix-dev
# built through find_package(hibrix) and another through pkg-config, each run
# on the packaged pigpiod-sim, and the packaged demo run the same way.
#
#   check-packages.sh DIR      DIR holds the .deb files
set -euo pipefail
# Under pipefail a pipe into `grep -q` fails whenever grep quits at its match
# before the writer is done (the writer dies of SIGPIPE), so every command's
# output is captured first and grep reads the capture.

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
packages=(libhibrix0 libhibrix-dev pigpiod-sim hibrix-demos pigpiod-cdev)
debs=()
for p in "${packages[@]}"; do
  found=("$dir/${p}_${version}_"*.deb)
  [ -e "${found[0]}" ] || fail "no package $p $version in $dir"
  debs+=("${found[0]}")
done

step "contents and dependencies"
declare -A contents
for i in "${!packages[@]}"; do
  p=${packages[i]} deb=${debs[i]}
  listing=$(dpkg-deb -c "$deb")
  files=$(awk '{print $NF}' <<<"$listing")
  contents[$p]=$files
  for f in "./usr/share/doc/$p/copyright" "./usr/share/doc/$p/changelog.gz"; do
    grep -qxF "$f" <<<"$files" || fail "$p has no $f"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  if [ "$p" = hibrix-demos ]; then
    grep -q libqt5widgets5 <<<"$depends" || fail "hibrix-demos does not depend on Qt: $depends"
  elif grep -qi qt <<<"$depends"; then
    fail "$p depends on Qt: $depends"
  fi
done
grep -qxF ./usr/share/man/man1/pigpiod-sim.1.gz <<<"${contents[pigpiod-sim]}" || fail "pigpiod-sim has no man page"
grep -qxF ./usr/share/man/man1/pigpiod-cdev.1.gz <<<"${contents[pigpiod-cdev]}" || fail "pigpiod-cdev has no man page"
grep -qxF ./lib/systemd/system/pigpiod-cdev.service <<<"${contents[pigpiod-cdev]}" || fail "pigpiod-cdev has no systemd unit"
for page in hibrix-demo hibrix-widgets; do
  grep -qxF "./usr/share/man/man1/$page.1.gz" <<<"${contents[hibrix-demos]}" || fail "hibrix-demos has no $page(1)"
done
dev_depends=$(dpkg-deb -f "${debs[1]}" Depends)
grep -qF "libhibrix0 (= $version)" <<<"$dev_depends" || fail "libhibrix-dev does not pin libhibrix0 $version"

if command -v lintian >/dev/null; then
  step "lintian"
  status=0
  lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
  grep -v 'running with root privileges' "$work/lintian.log" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"
else
  echo "lintian is not installed: the packages are not checked by it"
fi

step "unpack into $root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
examples=$root/usr/share/doc/libhibrix-dev/examples
sim=$root/usr/bin/pigpiod-sim
for page in "$root"/usr/share/man/man1/*.1.gz; do
  lexgrog "$page" >/dev/null 2>&1 || fail "$(basename "$page") has no NAME line a man indexer reads"
done
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

step "the button example through find_package(hibrix)"
cp -r "$examples/button" "$work/button"
cmake -S "$work/button" -B "$work/button/build" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the example"; }
grep -q "hibrix_DIR:PATH=$libdir/cmake/hibrix" "$work/button/build/CMakeCache.txt" \
  || fail "find_package(hibrix) did not find the unpacked package"
cmake --build "$work/button/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the example"; }
loaded=$(ldd "$work/button/build/button")
grep -qF "$libdir/libhibrix.so.0" <<<"$loaded" || fail "the example does not load the packaged library: $loaded"
"$source_dir/tests/examples/run-example.sh" "$sim" "$work/button/build/button" "$examples/button" \
  "$source_dir/tests/examples/button.expected"

step "the dial example through pkg-config"
pc_flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs hibrix) \
  || fail "pkg-config does not know the packaged hibrix"
# shellcheck disable=SC2086  # pkg-config's output is a list of flags
${CXX:-c++} -std=c++17 -Wall -Wextra -Werror "$examples/dial/dial.cpp" -o "$work/dial" $pc_flags \
  || fail "building the dial example with: $pc_flags"
"$source_dir/tests/examples/run-example.sh" "$sim" "$work/dial" "$examples/dial" \
  "$source_dir/tests/examples/dial.expected"

step "the packaged demo on the packaged simulator"
share=$root/usr/share/hibrix
"$sim" --quiet --no-interactive --board "$share/demo.board" --script "$share/demo.script" -- \
  "$root/usr/bin/hibrix-demo" >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; fail "the demo's run failed"; }
for line in "Dial A: 4" "Dial B: -4" "#blink!          #"; do
  grep -qxF "$line" "$work/demo.out" || { cat "$work/demo.out"; fail "the demo did not print '$line'"; }
done
echo "the packages install, build an example each way and run on the packaged simulator"

# pigpiod-cdev, unpacked with the rest: its options file, its --help from
# the unpacked root, and its systemd unit.
step "pigpiod-cdev"
grep -qxF ./etc/default/pigpiod-cdev <<<"${contents[pigpiod-cdev]}" || fail "pigpiod-cdev has no /etc/default/pigpiod-cdev"
cdev_unit=lib/systemd/system/pigpiod-cdev.service
"$root/usr/bin/pigpiod-cdev" --help >"$work/cdev-help.out" 2>&1 || { cat "$work/cdev-help.out"; fail "pigpiod-cdev --help failed"; }
grep -q -- '--chip' "$work/cdev-help.out" || { cat "$work/cdev-help.out"; fail "pigpiod-cdev --help names no --chip"; }
if command -v systemd-analyze >/dev/null; then
  # The unit is verified where it is installed, with its program in place;
  # the units it orders itself after are this machine's and not judged, nor
  # is its man page, which only the unpacked root has.
  systemd-analyze verify --man=no --recursive-errors=no --root="$root" "$root/$cdev_unit" >"$work/verify.log" 2>&1 \
    || { cat "$work/verify.log"; fail "systemd-analyze verify rejects pigpiod-cdev.service"; }
  echo "pigpiod-cdev.service passes systemd-analyze verify"
else
  echo "systemd-analyze is not installed: pigpiod-cdev.service is not verified"
fi
echo "pigpiod-cdev answers --help from its package and its unit is sound"
