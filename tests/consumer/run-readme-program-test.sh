#!/usr/bin/env bash
# The README's program to start from ("Use it in your program"), as a user
# copies it: built with the README's CMakeLists.txt against this build tree,
# then run without a daemon (it ends with status 1, the no-connection line
# and the hint naming it as started) and on the simulated board with the
# demo's board, where a script turns its dial.
#
#   run-readme-program-test.sh BUILD_DIR SOURCE_DIR [SANITIZE]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR [SANITIZE]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
sanitize=${3:-}
readme=$source_dir/README.md

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=consumer-lib.sh
. "$(dirname "$0")/consumer-lib.sh"

# The section's first block of a kind (cmake, cpp).
block() {
  awk -v kind="$1" '/^## / { section = ($0 == "## Use it in your program") }
       section && $0 == "```" kind { inside = 1; next }
       inside && /^```$/ { exit }
       inside { print }' "$readme"
}
mkdir "$work/src"
block cmake >"$work/src/CMakeLists.txt"
block cpp >"$work/src/main.cpp"
[ -s "$work/src/CMakeLists.txt" ] || fail "no cmake block in the README's \"Use it in your program\""
[ -s "$work/src/main.cpp" ] || fail "no cpp block in the README's \"Use it in your program\""
program_name=$(sed -n 's/^add_executable(\([^ )]*\) .*/\1/p' "$work/src/CMakeLists.txt")
[ -n "$program_name" ] || fail "the README's CMakeLists.txt has no add_executable"
command=$(sed -n 's,^//   \(pigpiod-sim .*\),\1,p' "$work/src/main.cpp")
[ -n "$command" ] || fail "the README's program gives no command that runs it on the simulated board"

step "build it against the build tree"
cmake -S "$work/src" -B "$work/src/build" -DCMAKE_PREFIX_PATH="$build" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror ${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
  >"$work/build.log" 2>&1 && cmake --build "$work/src/build" >>"$work/build.log" 2>&1 \
  || { cat "$work/build.log"; fail "the README's program does not build"; }
program=$work/src/build/$program_name

step "run it without a daemon"
status=0
# Nothing listens on port 1 (only root could).
(cd "$work/src" && PIGPIO_ADDR=127.0.0.1 PIGPIO_PORT=1 timeout 60 "./build/$program_name") >"$work/alone" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/alone"; fail "without a daemon it ended with status $status, not 1"; }
grep -qx "error: no connection to the daemon" "$work/alone" || { cat "$work/alone"; fail "without a daemon it did not say so"; }
# The hint names the program as it was started, as the README's command does.
hint="hint: start the daemon (pigpiod) first, or run this on the simulated board: $command"
[ "$(tail -n 1 "$work/alone")" = "$hint" ] || { cat "$work/alone"; fail "its last line is not: $hint"; }

step "run it on the simulated board: ${command}"
# The README's command, with this build's simulator and the demo's board
# from the source tree (the installed share/hibrix/demo.board is a copy).
[[ $command == "pigpiod-sim --board /usr/share/hibrix/demo.board -- ./build/$program_name" ]] \
  || fail "the README's command is not the one this test runs: $command"
# Once the program watches the dial's lines (as the demo's own script
# begins); the switch, pressed once the board has made the last turn's
# steps, shows the program has had them all.
printf 'wait-watch 17 27 22\nA turn 3\nwait-status A "position 12 steps"\nA turn -1\nwait-status A "position 8 steps"\nA press\nwait-output "switch 1"\nquit\n' >"$work/turns.script"
status=0
(cd "$work/src" && timeout 120 "$build/sim/pigpiod-sim" --quiet --no-interactive --board "$source_dir/demo/demo.board" \
  --script "$work/turns.script" -- "./build/$program_name") >"$work/sim" 2>&1 </dev/null || status=$?
[ "$status" = 0 ] || { cat "$work/sim"; fail "on the simulated board it ended with status $status"; }
# Four counts a detent: up to 12, then back to 8.
counts=$(sed -n 's/^count //p' "$work/sim" | tr '\n' ' ')
want="$(seq -s ' ' 1 12) 11 10 9 8 "
[ "$counts" = "$want" ] || { cat "$work/sim"; fail "the dial's counts were '$counts', not '$want'"; }
echo "the README's program builds, ends without a daemon and counts the dial on the simulated board"
