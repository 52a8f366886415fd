# What the consumer tests share; sourced once `sanitize` (the build's
# sanitizer list, may be empty) is set, and `version` where check_output
# is used.

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# A consumer is built with the build's sanitizers too.
flags=()
[ -z "$sanitize" ] || flags=(-fsanitize="$sanitize" -fno-omit-frame-pointer)

# Runs PROGRAM, the consumer built the NAME way, and compares what it prints
# with main.cpp's lines for libHibrix $version. The programs find the
# library by the run path their build gave them, as docs/library.md says.
check_output() {
  local name=$1 program=$2 out expected
  expected="libHibrix $version - maintainers <hibrix-dev@example.org>
button: on
button: off
switch: 1
count: 4"
  out=$("$program") || fail "the $name consumer exited with $?"
  if [ "$out" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out" >&2
    fail "the $name consumer printed the wrong lines"
  fi
}
