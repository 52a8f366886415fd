#!/usr/bin/env bash
# Checks the manual pages as man shows them: in the daemons' pages each
# option stands on a line of its own with its text below (no run-in text),
# no "Options:" heading is left in the text, pigpiod-cdev's one-line
# description is not repeated in its DESCRIPTION, pigpiod-sim's ENVIRONMENT
# names every variable it reads, and every page's footer has the version and
# a date.
#
#   check-pages.sh VERSION SIM_PAGE CDEV_PAGE HAND_WRITTEN_PAGE...
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 VERSION SIM_PAGE CDEV_PAGE HAND_WRITTEN_PAGE..." >&2
  exit 2
fi
version=$1 sim_page=$2 cdev_page=$3
shift 3
command -v man >/dev/null || { echo "SKIP: man is not installed (./run test installs man-db)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-man.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
render() { LC_ALL=C MANWIDTH=100 MAN_KEEP_FORMATTING= man -l "$1" 2>/dev/null; }
section() { awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' "$2"; }

for page in "$sim_page" "$cdev_page" "$@"; do
  name=$(basename "$page")
  render "$page" >"$work/$name"
  grep -n 'Options:' "$work/$name" && fail "$name: an \"Options:\" heading runs into the text"
  footer=$(tail -n 1 "$work/$name")
  [[ $footer =~ $version.*(January|February|March|April|May|June|July|August|September|October|November|December)\ [0-9]{4} ]] \
    || fail "$name: its footer has no version $version and date: '$footer'"
done

for page in "$sim_page" "$cdev_page"; do
  name=$(basename "$page")
  # An option's tag: the option, maybe its short form and one value, nothing
  # more; only a tag narrower than the text's indent (--help) has its text
  # beside it, as man sets any such tag.
  section OPTIONS "$work/$name" | grep -E '^       -' | grep -vE '^       (-[a-zA-Z], )?--?[a-z][a-z-]*( [^ ]+)?$' \
    | grep -vE '^       [^ ]{1,6} ' \
    && fail "$name: the option lines above run into their text"
done

section ENVIRONMENT "$work/$(basename "$sim_page")" | grep -q 'PIGPIOD_SIM_WEB_TOKEN' \
  || fail "pigpiod-sim's ENVIRONMENT does not name PIGPIOD_SIM_WEB_TOKEN"
[ "$(grep -c "socket protocol over the kernel's GPIO character device" "$work/$(basename "$cdev_page")")" = 0 ] \
  || fail "pigpiod-cdev's page repeats its one-line description"

[ "$failures" = 0 ] || exit 1
echo "the manual pages read as they should"
