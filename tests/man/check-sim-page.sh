#!/usr/bin/env bash
# Checks pigpiod-sim(1) as man shows it: every part of --help's list is in
# the PARTS section, each kind with its board line on a line of its own and
# each verb starting a line with its description beside it, as --help has
# them, and the description above holds no run-together copy of the list.
#
#   check-sim-page.sh PAGE SIM
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PAGE SIM" >&2
  exit 2
fi
page=$1 sim=$2
command -v man >/dev/null || { echo "SKIP: man is not installed (./run test installs man-db)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

LC_ALL=C MANWIDTH=100 MAN_KEEP_FORMATTING= man -l "$page" >"$work/page" 2>"$work/err"
if [ -s "$work/err" ]; then
  cat "$work/err"
  echo "FAIL: man had something to say about $page" >&2
  exit 1
fi
"$sim" --help >"$work/help"

# --help's parts: "K kind line" for each kind, "V verb<TAB>help" for each verb.
awk '
  /^parts \(/ { on = 1; next }
  !on { next }
  /^  [^ ]/ { sub(/^  /, ""); print "K " $0; next }
  /^      [^ ]/ {
    line = substr($0, 7)
    if (match(line, /  +/)) print "V " substr(line, 1, RSTART - 1) "\t" substr(line, RSTART + RLENGTH)
  }
' "$work/help" >"$work/parts"
[ "$(grep -c '^K ' "$work/parts")" -gt 0 ] || { echo "FAIL: no parts in --help" >&2; exit 1; }

# The page's PARTS section, and the same with its blanks squeezed into one line.
sed -n '/^PARTS$/,/^[A-Z]/p' "$work/page" | sed '1d;$d' >"$work/section"
tr -s ' \n' '  ' <"$work/section" >"$work/flat"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
while IFS= read -r entry; do
  text=${entry#? }
  case $entry in
    K*)
      grep -qxF "       $text" "$work/section" || fail "no line for the part '$text'"
      ;;
    V*)
      verb=${text%%$'\t'*} help=${text#*$'\t'}
      # The verb starts its line (the tag of a nested paragraph) ...
      awk -v verb="$verb" '
        index($0, "              " verb) == 1 {
          rest = substr($0, 15 + length(verb))
          if (rest == "" || rest ~ /^  /) found = 1
        }
        END { exit !found }
      ' "$work/section" || fail "the verb '$verb' does not start a line"
      # ... and its description follows it.
      grep -qF " $(tr -s ' ' <<<"$verb $help") " "$work/flat" || fail "'$verb' is not followed by '$help'"
      ;;
  esac
done <"$work/parts"

if grep -q 'parts (a board line' "$work/page"; then
  fail "the description still holds --help's list of parts"
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the PARTS section"
  cat "$work/section"
  exit 1
fi
echo "pigpiod-sim(1): $(grep -c '^K ' "$work/parts") parts and $(grep -c '^V ' "$work/parts") verbs as in --help"
