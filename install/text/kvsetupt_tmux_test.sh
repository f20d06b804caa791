#!/bin/bash
# kvsetupt in a real terminal: tmux panes of 80 x 25 on a tmux server of
# this test's own, driven with send-keys and read with capture-pane.
#   kvsetupt_tmux_test.sh BIN_DIR [CAPTURE_DIR]
# Exits 0 when every check passed, 77 (skipped) without tmux or zip. The
# panes at the moments checked are kept as text files in CAPTURE_DIR.
set -u
BIN=$1
CAPTURES=${2:-}
[ -n "$CAPTURES" ] && mkdir -p "$CAPTURES"
command -v tmux >/dev/null && command -v zip >/dev/null || exit 77

WORK=$(mktemp -d /tmp/kvsetupt_tmux.XXXXXX)
SOCK="kvsetupt-test-$$"
T() { tmux -L "$SOCK" "$@"; }
cleanup() {
  T kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}

# A root with two kits; the first kit's description holds an escape sequence
# that must reach the terminal as glyphs only.
make_root() {
  local root=$1
  mkdir -p "$root/C/KITS" "$root/C/MRD/INSTALL" "$WORK/stage/BIN"
  printf 'PATH=C:\\OS\r\nDEVICE=C:\\MRD\\NETCORE.SYS\r\nDEVICE=C:\\MRD\\NETBIND.SYS\r\nSET PATH=C:\\OS\r\n' \
    >"$root/C/CONFIG.SYS"
  echo driver >"$root/C/MRD/INSTALL/VELDGATE.SYS"
  echo program >"$root/C/MRD/INSTALL/VELDGATE.EXE"
  echo hello >"$WORK/stage/BIN/HELLO.TXT"
  (cd "$WORK/stage" && zip -q -r "$root/C/KITS/base1.ZIP" .)
  rm -rf "$WORK/stage"
  printf 'ATTENDED = yes\r\nCONFIGURE = no\r\nINSTALL_NETPREP = no\r\nTARGET_PATH = C:\\TCPIP\r\n' \
    >"$root/C/KITS/DEFAULT.RSP"
  printf 'INSTALL_NAME = base 0.1 1 1 "Base Kit" Base\033[2J\033[31mKit\r\n' >>"$root/C/KITS/DEFAULT.RSP"
}

# Starts kvsetupt in a pane of the given size, with MERIDOL_SCREEN=terminal
# or the fifth argument's value (empty: not set); when it ends, the pane
# shows its exit status and whether the terminal has echo and line mode again.
start() {
  local name=$1 root=$2 cols=$3 rows=$4 screen=${5-terminal}
  cat >"$WORK/$name.sh" <<EOF
cd "$WORK"
unset MERIDOL_SCREEN
${EXTRA_ENV:+export $EXTRA_ENV}
SOURCE_PATH='C:\\KITS\\' RSP_PATH='C:\\KITS\\' ${screen:+MERIDOL_SCREEN=$screen} \\
  "$BIN/meridol" --root "$root" run "$BIN/kvsetupt"
echo "exit=\$?"
echo "tty:\$(stty -a | tr ' ;' '\n\n' | grep -x -e echo -e icanon -e -echo -e -icanon | sort | tr '\n' ' ')"
echo done-$name
sleep 120
EOF
  T new-session -d -s "$name" -x "$cols" -y "$rows" "bash $WORK/$name.sh"
}

screen() { T capture-pane -p -t "$1"; }

# Keeps the pane as it is now in CAPTURE_DIR/NAME.txt.
snap() {
  [ -n "$CAPTURES" ] && screen "$1" >"$CAPTURES/$2.txt"
  return 0
}

# Waits up to 15 s for a text on the pane.
wait_for() {
  local name=$1 text=$2
  for _ in $(seq 1 150); do
    screen "$name" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "$name: \"$text\" did not show"
  screen "$name"
  return 1
}

keys() { T send-keys -t "$1" "${@:2}"; }

# After the program ended: echo and line mode are on again.
check_restored() {
  screen "$1" | grep -qxE "tty:echo icanon ?" || fail "$1: terminal not restored: $(screen "$1")"
}

# 1. An installation through the settings screen.
R1=$WORK/r1
make_root "$R1"
start one "$R1" 80 25
if wait_for one "Install TCP/IP 2.0 for Meridol"; then
  S=$(screen one)
  # The description cut to 15 characters, its escape bytes as arrows.
  echo "$S" | grep -qF "[N] Base←[2J←[31mKi" || fail "the description's escape bytes are not glyphs: $S"
  echo "$S" | grep -qF "┌───Kit Installation" || fail "no frame lines"
  # An escape sequence the terminal database does not know is no Esc.
  keys one -H 1b 5b 39 39 7e
  sleep 0.3
  screen one | grep -qF "Install TCP/IP 2.0 for Meridol" || fail "an unknown sequence cancelled the screen"
  snap one settings
  # The terminal's own keys: the base directory becomes C:\TCPNEW (End,
  # Backspace, Left, Right; then Home, Delete of the T and, in insert mode,
  # the T again), Tab and Shift-Tab come back to it, then to the kit field.
  keys one End BSpace BSpace N E W Left Left Left Right Right Right Home Right Right Right DC IC T Tab BTab
  keys one Tab Tab Tab Tab Tab Tab Tab Tab y
  wait_for one "[Y] Base" && snap one settings-edited
  screen one | grep -qF "Base directory: C:\TCPNEW " || fail "the keys did not edit the base directory: $(screen one)"
  keys one F10
  # Without the graphical interface a warning comes first, over the
  # progress window, then the completion box.
  if wait_for one "Without GX"; then
    S=$(screen one)
    snap one progress
    # Colours: windows on blue, the chosen button on grey.
    C=$(T capture-pane -e -p -t one)
    echo "$C" | grep -aqF $'\e[44m' || fail "no window on blue"
    echo "$C" | grep -aqF $'\e[47m    OK    ' || fail "the chosen button is not on grey"
    echo "$S" | grep -qF "TCP/IP Installation Status" || fail "no progress window behind the box"
    echo "$S" | grep -qE "│  │  inflat" || fail "no unpacker line in the Progress box"
    echo "$S" | grep -qF "└───────────────────────────────────────────────────────┘" || fail "the Progress box's frame"
    keys one Enter
  fi
  if wait_for one "Installation Complete"; then
    keys one Enter
    if wait_for one "done-one"; then
      S=$(screen one)
      snap one after-exit
      echo "$S" | grep -qx "exit=0" || fail "exit status: $(echo "$S" | grep exit=)"
      check_restored one
      [ "$(T display -p -t one '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    fi
  fi
fi
[ -f "$R1/C/TCPNEW/BIN/HELLO.TXT" ] || fail "the kit was not installed"
grep -qF 'C:\TCPNEW\BIN' "$R1/C/CONFIG.SYS" || fail "CONFIG.SYS was not rewritten"

# 2. A terminal of 79 x 24 is refused with a plain message.
R2=$WORK/r2
make_root "$R2"
start small "$R2" 79 24
if wait_for small "done-small"; then
  S=$(screen small)
  echo "$S" | grep -qF "needs at least 80 columns" || fail "no message for a small terminal: $S"
  echo "$S" | grep -qx "exit=0" && fail "a small terminal ended with 0"
  check_restored small
fi

# 3. A break at the settings screen: the run ends as a failed one (5636,
#    4 in the low byte the shell sees), the terminal is back.
R3=$WORK/r3
make_root "$R3"
start brk "$R3" 80 25
if wait_for brk "Install TCP/IP 2.0 for Meridol"; then
  keys brk C-c
  if wait_for brk "done-brk"; then
    S=$(screen brk)
    echo "$S" | grep -qF "Install TCP/IP" && fail "the screen was left on the terminal"
    echo "$S" | grep -qx "exit=4" || fail "break: not ended as a failed installation: $S"
    check_restored brk
  fi
fi
[ -f "$R3/C/TCPIP/BIN/HELLO.TXT" ] && fail "a break installed the kit"

# 4. Esc alone, after the short escape wait, cancels the settings screen;
#    without MERIDOL_SCREEN the screen is the terminal, standard output being one.
R4=$WORK/r4
make_root "$R4"
start esc "$R4" 80 25 ""
if wait_for esc "Install TCP/IP 2.0 for Meridol"; then
  keys esc Escape
  if wait_for esc "done-esc"; then
    screen esc | grep -qx "exit=4" || fail "Esc did not cancel: $(screen esc)"
    check_restored esc
  fi
fi

# A root whose first kit is no zip archive: its failure question comes
# while the kits are unpacked.
make_failing_root() {
  make_root "$1"
  echo "this is no zip archive" >"$1/C/KITS/bad1.ZIP"
  printf 'ATTENDED = yes\r\nCONFIGURE = no\r\nINSTALL_NETPREP = no\r\nTARGET_PATH = C:\\TCPIP\r\n' \
    >"$1/C/KITS/DEFAULT.RSP"
  printf 'INSTALL_NAME = bad 0.1 1 1 "Bad Kit" Broken\r\nINSTALL_NAME = base 0.1 1 1 "Base Kit" Base\r\n' \
    >>"$1/C/KITS/DEFAULT.RSP"
  cp "$1/C/CONFIG.SYS" "$WORK/config.before"
}

# Both kits on, install, and OK to the unpacking error: the pane then shows
# the failure question.
to_failure_question() {
  local name=$1
  wait_for "$name" "Install TCP/IP 2.0 for Meridol" || return 1
  keys "$name" Tab Tab Tab Tab Tab Tab Tab Tab y y F10
  wait_for "$name" "did not unzip" || return 1
  keys "$name" Enter
  wait_for "$name" "Do you wish to continue"
}

# 5. A break mid-installation, at the failure question: the engine's
#    clean-up removes its temporary directory, nothing more is installed,
#    the terminal is back and the run ends as a failed one.
R5=$WORK/r5
make_failing_root "$R5"
start mid "$R5" 80 25
if to_failure_question mid; then
  snap mid failure-question
  [ -d "$R5/C/\$rdxtmp\$" ] || fail "no temporary directory while the kits are unpacked"
  keys mid C-c
  if wait_for mid "done-mid"; then
    S=$(screen mid)
    snap mid after-break
    echo "$S" | grep -qF "Do you wish" && fail "the box was left on the terminal"
    echo "$S" | grep -qx "exit=4" || fail "a break mid-installation: not ended as a failed one: $S"
    check_restored mid
    [ "$(T display -p -t mid '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after a break"
  fi
fi
[ -e "$R5/C/\$rdxtmp\$" ] && fail "the clean-up did not remove the temporary directory"
[ -f "$R5/C/TCPIP/BIN/HELLO.TXT" ] && fail "a break went on installing"
cmp -s "$WORK/config.before" "$R5/C/CONFIG.SYS" || fail "a break rewrote CONFIG.SYS"

# 6. The failure question answered NO with the Right arrow key.
R6=$WORK/r6
make_failing_root "$R6"
start no "$R6" 80 25
if to_failure_question no; then
  keys no Right Enter
  if wait_for no "done-no"; then
    screen no | grep -qx "exit=4" || fail "NO to the failure question: $(screen no)"
    check_restored no
  fi
fi
[ -f "$R6/C/TCPIP/BIN/HELLO.TXT" ] && fail "NO to the failure question went on installing"

# 7. A fatal error (an abort) at the settings screen: the terminal is back.
R7=$WORK/r7
make_root "$R7"
start fatal "$R7" 80 25
if wait_for fatal "Install TCP/IP 2.0 for Meridol"; then
  # The installer is the process named kvsetupt on this pane's terminal.
  TTY=$(T display -p -t fatal '#{pane_tty}')
  PID=$(ps -t "${TTY#/dev/}" -o pid=,comm= | awk '$2 == "kvsetupt" { print $1 }')
  if [ -n "$PID" ]; then
    kill -ABRT "$PID"
    if wait_for fatal "done-fatal"; then
      S=$(screen fatal)
      echo "$S" | grep -qF "Install TCP/IP" && fail "an abort left the screen on the terminal"
      echo "$S" | grep -qx "exit=0" && fail "an abort ended with 0"
      check_restored fatal
      [ "$(T display -p -t fatal '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after an abort"
    fi
  else
    fail "no kvsetupt on $TTY"
  fi
fi

# 8. A SET MERIDOL_SCREEN=headless line of CONFIG.SYS chooses the headless
#    screen in a terminal too: nothing is drawn, and without a key script
#    the first key read fails.
R8=$WORK/r8
make_root "$R8"
printf 'SET MERIDOL_SCREEN=headless\r\n' >>"$R8/C/CONFIG.SYS"
start cfg "$R8" 80 25 ""
if wait_for cfg "done-cfg"; then
  S=$(screen cfg)
  echo "$S" | grep -qF "Install TCP/IP" && fail "CONFIG.SYS's headless screen drew on the terminal"
  # The message ends its line.
  echo "$S" | grep -qx "Reading the keyboard failed" || fail "no failed key read on the headless screen: $S"
  echo "$S" | grep -qx "exit=1" || fail "a failed key read did not end with 1: $S"
fi

# 9. A remote installation: the control daemon started in the background
#    (a stand-in that writes a line a moment later) writes nothing onto the
#    settings screen; with no router no route is added.
R9=$WORK/r9
make_root "$R9"
mkdir -p "$R9/C/OS" "$R9/A"
for p in IFCONFIG ROUTE KVMASTER MOUNT; do cp "$BIN/setup_standin" "$R9/C/OS/$p.EXE"; done
echo 2 >"$R9/A/disknum.2"
EXTRA_ENV="RDX_TRANSPORT=nfs IPADDR=9.1.2.3 MOUNT_STRING=X:127.0.0.1:/kits STANDIN_LOG=$WORK/programs.log STANDIN_DELAY_KVMASTER=300" \
  start remote "$R9" 80 25
if wait_for remote "Configure NFS for Remote Install"; then
  snap remote remote-settings
  keys remote F10
  if wait_for remote "Install TCP/IP 2.0 for Meridol"; then
    for _ in $(seq 1 100); do grep -q "^KVMASTER -s0$" "$WORK/programs.log" 2>/dev/null && break; sleep 0.1; done
    grep -q "^KVMASTER -s0$" "$WORK/programs.log" || fail "the daemon did not start: $(cat "$WORK/programs.log")"
    S=$(screen remote)
    snap remote settings-after-daemon
    echo "$S" | grep -qF "stand-in" && fail "the daemon wrote onto the settings screen: $S"
    echo "$S" | grep -qF "Install TCP/IP 2.0 for Meridol" || fail "the settings screen went: $S"
    grep -q "^ROUTE" "$WORK/programs.log" && fail "a route was added without a router"
    keys remote Escape
    if wait_for remote "done-remote"; then
      screen remote | grep -qx "exit=4" || fail "Esc at the settings screen: $(screen remote)"
      check_restored remote
    fi
  fi
fi

exit $FAILED
