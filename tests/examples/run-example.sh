#!/usr/bin/env bash
# Runs one example program under the simulator, with its board (and script,
# if it has one), and compares what it printed with the expected lines.
#
#   run-example.sh SIM PROGRAM EXAMPLE_DIR EXPECTED [LINES [REST_MS]]
#
# With LINES (e.g. 18 or 12,13) the board's waveform of those lines is
# recorded, and for each line one more line "gpioN: K high pulses, ends low"
# (or "high") is added to the output before it is compared. With REST_MS the
# pulses are also counted note by note, a note ending at a low of at least
# REST_MS milliseconds (the program's rests are longer, its tones' lows far
# shorter): "gpioN notes: 44 33 22 22 pulses".
#
# EXPECTED holds the lines exactly, except that a line starting with "~ " is
# an extended regular expression that the whole output line must match (for
# readings that are measured, such as a distance or a time).
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 SIM PROGRAM EXAMPLE_DIR EXPECTED [LINES [REST_MS]]" >&2
  exit 2
fi
sim=$1 program=$2 dir=$3 expected=$4 lines=${5:-} rest_ms=${6:-}
name=$(basename "$dir")

work=$(mktemp -d "${TMPDIR:-/tmp}/hibrix-example.XXXXXX")
trap 'rm -rf "$work"' EXIT

args=(--quiet --no-interactive --board "$dir/$name.board")
[ -f "$dir/$name.script" ] && args+=(--script "$dir/$name.script")
[ -n "$lines" ] && args+=(--vcd "$work/lines.vcd" --trace "$lines")

status=0
"$sim" "${args[@]}" -- "$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/out" "$work/err"
  echo "FAIL: pigpiod-sim exited with $status" >&2
  exit 1
fi

# The high pulses of one line in the waveform: rises from 0 to 1, and the
# level the line was left at.
pulses() {
  awk -v wire="gpio$1" '
    $1 == "$var" && $5 == wire { id = $4 }
    id != "" && length($0) == 1 + length(id) && substr($0, 2) == id {
      level = substr($0, 1, 1)
      if (level == "1" && last == "0") rises++
      last = level
    }
    END { printf "%s: %d high pulses, ends %s\n", wire, rises, (last == "1" ? "high" : "low") }
  ' "$work/lines.vcd"
}
# The high pulses of one line note by note, from the waveform's times.
notes() {
  awk -v wire="gpio$1" -v rest_us="$((rest_ms * 1000))" '
    $1 == "$var" && $5 == wire { id = $4 }
    /^#[0-9]+$/ { now = substr($0, 2) + 0 }
    id != "" && length($0) == 1 + length(id) && substr($0, 2) == id {
      level = substr($0, 1, 1)
      if (level == "1" && last == "0") {
        if (notes == 0 || now - fell >= rest_us) counts[++notes] = 0
        counts[notes]++
      }
      if (level == "0" && last == "1") fell = now
      last = level
    }
    END {
      printf "%s notes:", wire
      for (i = 1; i <= notes; i++) printf " %d", counts[i]
      printf " pulses\n"
    }
  ' "$work/lines.vcd"
}
if [ -n "$lines" ]; then
  for line in ${lines//,/ }; do
    pulses "$line" >>"$work/out"
    [ -z "$rest_ms" ] || notes "$line" >>"$work/out"
  done
fi

mapfile -t want <"$expected"
mapfile -t got <"$work/out"
ok=1
[ "${#want[@]}" -eq "${#got[@]}" ] || ok=0
for ((i = 0; ok && i < ${#want[@]}; i++)); do
  if [[ ${want[i]} == "~ "* ]]; then
    [[ ${got[i]} =~ ^${want[i]#"~ "}$ ]] || ok=0
  else
    [ "${want[i]}" = "${got[i]}" ] || ok=0
  fi
done
if [ "$ok" -ne 1 ]; then
  printf -- '--- expected (%s)\n' "$expected"
  cat "$expected"
  printf -- '--- got\n'
  cat "$work/out"
  [ -s "$work/err" ] && { printf -- '--- standard error\n'; cat "$work/err"; }
  echo "FAIL: $name printed other lines" >&2
  exit 1
fi
echo "$name: ${#got[@]} lines as expected"
