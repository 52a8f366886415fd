# Sourced by the bed's host commands: the board description, the VM's boot
# and stop, the agent's requests. Needs bash.

testbed_here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
testbed_top=$(cd "$testbed_here/../.." && pwd)
guest_daemon_port=8888
guest_agent_port=7001

testbed_say() { echo "kernel test bed: $*" >&2; }
testbed_die() { testbed_say "$*"; exit 2; }

# The default board: 54 lines named as the Broadcom numbers, no I2C part,
# a Pi 4's revision and power-on pulls, no PWM chip.
BOARD_LINES=54 BOARD_NAMES=gpio BOARD_LABEL= BOARD_I2C= BOARD_I2C_BUS=1
BOARD_REVISION=c03111 BOARD_PULLS=pi BOARD_PWM=

# testbed_board SPEC: items separated by commas, each KEY=VALUE:
#   lines=N            the chip's line count (default 54)
#   names=gpio         lines named GPIO0..GPIO(N-1) (the default)
#   names=none         no names
#   names=A:B:...      the names in offset order (an empty one leaves a line unnamed)
#   label=LABEL        the chip's label, e.g. pinctrl-bcm2711 (default: gpio-sim's own)
#   i2c=ADDR:ADDR...   i2c-stub answering at these 7-bit addresses (at most 10)
#   i2c-bus=N          the bus number the stub is reached as (/dev/i2c-N; default 1)
#   revision=0xCODE    the board revision /proc/cpuinfo shows (default 0xc03111, a Pi 4 B);
#                      revision=none shows none
#   pulls=pi           lines 0-8 start pulled up, the rest down, as a Pi powers on (the default);
#                      pulls=down starts them all down
#   pwm=N              the bed's PWM chip (modules/pwm-record.c) with N channels (1-16), pwmchip0
testbed_board() {
  local item key value
  local IFS=,
  for item in $1; do
    key=${item%%=*} value=${item#*=}
    [ "$key" != "$item" ] || testbed_die "--board: '$item' is not KEY=VALUE"
    case $key in
      lines) [[ $value =~ ^[1-9][0-9]*$ ]] || testbed_die "--board: lines=$value is not a count"; BOARD_LINES=$value ;;
      names) BOARD_NAMES=$value ;;
      label) BOARD_LABEL=$value ;;
      i2c)
        local address
        for address in ${value//:/,}; do
          [[ $address =~ ^0x[0-7][0-9a-fA-F]$ ]] || testbed_die "--board: i2c address '$address' is not 0x03..0x77"
        done
        BOARD_I2C=$value ;;
      i2c-bus) [[ $value =~ ^[0-9]+$ ]] || testbed_die "--board: i2c-bus=$value is not a number"; BOARD_I2C_BUS=$value ;;
      revision)
        if [ "$value" = none ]; then BOARD_REVISION=
        elif [[ $value =~ ^0x[0-9a-fA-F]{1,8}$ ]]; then BOARD_REVISION=${value#0x}
        else testbed_die "--board: revision=$value is not a code such as 0xc03111 (or none)"; fi ;;
      pulls)
        case $value in pi | down) BOARD_PULLS=$value ;; *) testbed_die "--board: pulls=$value is not pi or down" ;; esac ;;
      pwm)
        [[ $value =~ ^[1-9][0-9]?$ ]] && [ "$value" -le 16 ] || testbed_die "--board: pwm=$value is not a channel count (1-16)"
        BOARD_PWM=$value ;;
      *) testbed_die "--board: unknown key '$key' (lines, names, label, i2c, i2c-bus, revision, pulls, pwm)" ;;
    esac
  done
}

testbed_names() {
  case $BOARD_NAMES in
    gpio) local i out=; for ((i = 0; i < BOARD_LINES; i++)); do out+="${out:+:}GPIO$i"; done; echo "$out" ;;
    none) echo ;;
    *) echo "$BOARD_NAMES" ;;
  esac
}

# The guest's architecture: KERNEL_TESTBED_ARCH (amd64, the default, or arm64).
testbed_arch() {
  case ${KERNEL_TESTBED_ARCH:-amd64} in
    arm64 | aarch64) echo arm64 ;;
    *) echo amd64 ;;
  esac
}

# testbed_check_program PATH: dies, saying why, when PATH is a program that
# the guest's processor cannot run (an x86-64 one in the arm64 guest, an arm
# one in the x86-64 guest); scripts and other files pass.
testbed_check_program() {
  local machine
  [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || return 0
  machine=$(od -An -tu2 -j18 -N2 "$1" | tr -d ' ')
  case $(testbed_arch):$machine in
    amd64:62 | arm64:183 | arm64:40) return 0 ;;  # x86-64; aarch64, and 32-bit arm beside it
  esac
  testbed_die "$1 is not a program for the $(testbed_arch) guest (ELF machine $machine); KERNEL_TESTBED_ARCH chooses the guest"
}

testbed_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

testbed_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# testbed_share DIR [ro]: DIR is seen at the same path in the guest.
testbed_shares=()
testbed_share() {
  local dir
  dir=$(cd "$1" && pwd -P) || testbed_die "no folder $1"
  # The guest has its own root; the host's /usr and /etc are always there.
  case $dir in
    / | /bin | /sbin | /lib | /lib64 | /usr | /usr/* | /etc | /etc/*) return 0 ;;
    /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) testbed_die "cannot share $dir" ;;
  esac
  testbed_shares+=("$dir ${2:-rw}")
}

# testbed_boot MODE GUEST_COMMAND: boots the VM (MODE daemon or command) and
# returns once the guest is ready: the daemon listens, or the command runs.
# Sets testbed_job, testbed_qemu, KERNEL_TESTBED_AGENT, KERNEL_TESTBED_UART
# (the guest's /dev/ttyS1 as a socket on the host), and in daemon mode
# testbed_port (the host's end of the daemon's port).
testbed_boot() {
  local mode=$1 guest_command=$2 images status
  images=$("$testbed_here/prepare") || { status=$?; exit "$status"; }
  testbed_job=$(mktemp -d "${TMPDIR:-/tmp}/kernel-testbed.XXXXXX")
  trap testbed_cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  {
    echo "MODE=$mode"
    echo "GUEST_TIMEOUT=${KERNEL_TESTBED_TIMEOUT:-900}"
    echo "DAEMON_PORT=$guest_daemon_port AGENT_PORT=$guest_agent_port"
    echo "BOARD_LINES=$BOARD_LINES BOARD_I2C=$BOARD_I2C BOARD_I2C_BUS=$BOARD_I2C_BUS"
    echo "BOARD_REVISION=$BOARD_REVISION BOARD_PULLS=$BOARD_PULLS BOARD_PWM=$BOARD_PWM"
    echo "BOARD_LABEL=$(testbed_quote "$BOARD_LABEL")"
    echo "BOARD_NAMES=$(testbed_quote "$(testbed_names)")"
    echo "WORKDIR=$(testbed_quote "$PWD")"
    if [ "$mode" = daemon ]; then
      echo "DAEMON_COMMAND=$(testbed_quote "$guest_command")"
    else
      echo "GUEST_COMMAND=$(testbed_quote "$guest_command")"
    fi
  } >"$testbed_job/env"
  # Parents before the folders inside them.
  local share tag=0 virtfs=()
  : >"$testbed_job/shares"
  while read -r share; do
    local dir=${share% *} access=${share##* } readonly=
    [ "$access" = ro ] && readonly=,readonly=on
    virtfs+=(-virtfs "local,path=$dir,mount_tag=share$tag,security_model=none$readonly")
    echo "share$tag $access $dir" >>"$testbed_job/shares"
    tag=$((tag + 1))
  done < <(printf '%s\n' "${testbed_shares[@]}" | awk '!seen[$1]++ { print length($1), $0 }' | sort -n | cut -d' ' -f2-)

  # The machine: the host's own architecture, or qemu's arm64 virt board,
  # whose second serial port is a PCI card's (its first port is ttyS0).
  local machine second_uart
  case $(testbed_arch) in
    arm64)
      machine=(qemu-system-aarch64 -M virt -accel tcg -cpu cortex-a57 -m 1024 -smp 2
               -append 'console=ttyAMA0 quiet panic=-1')
      second_uart=(-chardev null,id=uart0 -device pci-serial-2x,chardev1=uart0,chardev2=uart1) ;;
    *)
      # no_timer_check: at boot the kernel busy-waits a few ticks for the
      # timer's interrupt and panics without it, which a host that holds the
      # emulated processor back makes it miss.
      machine=(qemu-system-x86_64 -accel tcg -cpu max -m 512 -smp 2 -append 'console=ttyS0 quiet panic=-1 no_timer_check')
      second_uart=(-serial chardev:uart1) ;;
  esac
  local attempt agent_port
  for attempt in 1 2 3 4 5; do
    if [ "$mode" = daemon ]; then
      testbed_port=${PIGPIO_PORT_FIXED:-$(testbed_free_port)}
    fi
    agent_port=$(testbed_free_port)
    local forwards="hostfwd=tcp:127.0.0.1:$agent_port-:$guest_agent_port"
    [ "$mode" = daemon ] && forwards+=",hostfwd=tcp:127.0.0.1:$testbed_port-:$guest_daemon_port"
    rm -f "$testbed_job"/{ready,failed,console.log}
    testbed_boot_started=$SECONDS
    # qemu ends with this shell, however it ends (a test's timeout kills it).
    # KERNEL_TESTBED_NICE=N runs it at that niceness, in a session of its
    # own whose scheduling group has that niceness too: where the kernel
    # groups processes by session (autogroup), a niceness counts only against
    # the same session's processes, not against a build beside them.
    local niced=()
    [ -n "${KERNEL_TESTBED_NICE:-}" ] &&
      niced=(setsid sh -c 'echo "$1" >/proc/self/autogroup 2>/dev/null; shift; exec "$@"' sh "$KERNEL_TESTBED_NICE"
             nice -n "$KERNEL_TESTBED_NICE")
    setpriv --pdeathsig KILL -- "${niced[@]}" "${machine[@]}" -nodefaults -display none -no-reboot \
      -kernel "$images/vmlinux" -initrd "$images/initramfs.cpio.gz" \
      -serial "file:$testbed_job/console.log" -monitor none \
      -chardev "socket,id=uart1,path=$testbed_job/uart1,server=on,wait=off" "${second_uart[@]}" \
      -virtfs "local,path=$testbed_here/guest,mount_tag=bed,security_model=none,readonly=on" \
      -virtfs "local,path=$testbed_job,mount_tag=job,security_model=none" \
      -virtfs local,path=/usr,mount_tag=usr,security_model=none,readonly=on \
      -virtfs local,path=/etc,mount_tag=etc,security_model=none,readonly=on \
      "${virtfs[@]}" \
      -nic "user,model=virtio-net-pci,restrict=on,$forwards" \
      >"$testbed_job/qemu.log" 2>&1 &
    testbed_qemu=$!
    if testbed_wait_ready; then
      export KERNEL_TESTBED_AGENT=127.0.0.1:$agent_port
      # The guest's /dev/ttyS1, whose other end is this socket on the host.
      export KERNEL_TESTBED_UART=$testbed_job/uart1
      return 0
    fi
    # A port taken between choosing it and qemu's bind: choose again.
    if grep -q 'hostfwd\|host forwarding' "$testbed_job/qemu.log" && [ -z "${PIGPIO_PORT_FIXED:-}" ]; then
      continue
    fi
    break
  done
  testbed_say "the VM did not get ready: $(cat "$testbed_job/failed" 2>/dev/null || echo "qemu ended")"
  testbed_show_logs
  exit 2
}

testbed_wait_ready() {
  local limit=${KERNEL_TESTBED_BOOT_TIMEOUT:-180}
  while [ ! -f "$testbed_job/ready" ]; do
    [ -f "$testbed_job/failed" ] && return 1
    kill -0 "$testbed_qemu" 2>/dev/null || return 1
    if [ $((SECONDS - testbed_boot_started)) -ge "$limit" ]; then
      echo "not ready after $limit s" >"$testbed_job/failed"
      return 1
    fi
    sleep 0.05
  done
  if [ -n "${KERNEL_TESTBED_VERBOSE:-}" ]; then testbed_say "ready in $((SECONDS - testbed_boot_started)) s"; fi
  return 0
}

testbed_show_logs() {
  local file
  for file in qemu.log console.log daemon.log output; do
    [ -s "$testbed_job/$file" ] || continue
    echo "---- $file (last 40 lines)" >&2
    tail -n 40 "$testbed_job/$file" >&2
  done
}

# testbed_request [--output] REQUEST: sends one request to the guest's agent;
# prints its answer (on stderr when it failed, unless --output) and returns
# its status.
testbed_request() {
  local failed_to=2
  [ "$1" = --output ] && { failed_to=1; shift; }
  local agent=${KERNEL_TESTBED_AGENT:?not inside a test bed run (KERNEL_TESTBED_AGENT is unset)}
  local answer status
  exec {fd}<>"/dev/tcp/${agent%:*}/${agent##*:}" || { echo "kernel test bed: no agent at $agent" >&2; return 2; }
  printf '%s\n' "$*" >&"$fd"
  answer=$(cat <&"$fd")
  exec {fd}>&-
  status=${answer##*=}
  answer=${answer%=*}
  [[ $status =~ ^[0-9]+$ ]] || { echo "kernel test bed: no answer from the agent at $agent" >&2; return 2; }
  if [ "$status" -eq 0 ]; then printf '%s' "$answer"; else printf '%s' "$answer" >&"$failed_to"; fi
  return "$status"
}

# Waits for the guest to power off (the daemon stopped or the command done).
testbed_wait_poweroff() {
  local limit=$1 started=$SECONDS
  while kill -0 "$testbed_qemu" 2>/dev/null; do
    [ $((SECONDS - started)) -ge "$limit" ] && return 1
    sleep 0.05
  done
  wait "$testbed_qemu" 2>/dev/null || true
  testbed_qemu=
  return 0
}

testbed_cleanup() {
  if [ -n "${testbed_qemu:-}" ] && kill -0 "$testbed_qemu" 2>/dev/null; then
    kill "$testbed_qemu" 2>/dev/null
    wait "$testbed_qemu" 2>/dev/null || true
  fi
  if [ -n "${KERNEL_TESTBED_KEEP:-}" ]; then
    testbed_say "this run's folder: $testbed_job"
  elif [ -n "${testbed_job:-}" ]; then
    rm -rf "$testbed_job"
  fi
  return 0
}
