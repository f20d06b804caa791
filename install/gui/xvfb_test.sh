#!/bin/bash
# kvsetup in real FLTK windows on a private Xvfb, driven with xdotool as a
# person would: the settings dialog filled in, help, an installation of
# three kits of which one is broken, to the completion box. Screenshots go
# to the folder given; exit 77 (skipped) when Xvfb or xdotool is missing.
#   xvfb_test.sh BIN_DIR SCREENSHOT_DIR
set -u
BIN=$1
SHOTS=$2
for tool in Xvfb xdotool import zip; do
  command -v $tool >/dev/null || { echo "no $tool here: skipped"; exit 77; }
done
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/kvsetup_xvfb.XXXXXX)
XPID= KPID=
cleanup() {
  [ -n "$KPID" ] && kill "$KPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] && { echo "kept $WORK"; return; }
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  kill -0 "$XPID" 2>/dev/null || echo "(the Xvfb of $DISPLAY has gone)"
  cat "$WORK/kvsetup.out" 2>/dev/null
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  window: $(xdotool getwindowname "$w")"
  done
  exit 1
}

# A display of our own: Xvfb picks a free number and tells it, and keeps
# running as it is between our clients (-noreset). One that cannot be
# reached at once is replaced by a new one.
for _ in 1 2 3; do
  : >"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XPID=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$WORK/display")
  [ -s "$WORK/display" ] && xdotool getmouselocation >/dev/null 2>&1 && break
  kill "$XPID" 2>/dev/null
  wait "$XPID" 2>/dev/null
  XPID=
done
[ -n "$XPID" ] || { echo "Xvfb did not start: skipped"; cat "$WORK/xvfb.log"; exit 77; }

# The system root: the installer (on the PATH) with its unzip library and
# help file, and
# three kits: base (80 files), broken (not a zip archive) and nfs.
R=$WORK/root
mkdir -p "$R/C/INSTALL" "$R/C/MRD/INSTALL" "$WORK/stage/BIN" "$WORK/nfs/BIN"
printf 'SET PATH=C:\\OS;C:\\INSTALL\r\nDEVICE=C:\\MRD\\NETCORE.SYS\r\nDEVICE=C:\\MRD\\NETBIND.SYS\r\n' >"$R/C/CONFIG.SYS"
echo driver >"$R/C/MRD/INSTALL/VELDGATE.SYS"
echo program >"$R/C/MRD/INSTALL/VELDGATE.EXE"
cp "$BIN/kvsetup" "$R/C/INSTALL/KVSETUP.EXE"
cp "$BIN/UNZIP.DLL" "$BIN/KVSETUP.HLP" "$R/C/INSTALL/"
for i in $(seq 1 80); do head -c 20000 /dev/urandom >"$WORK/stage/BIN/F$i.DAT"; done
(cd "$WORK/stage" && zip -q -r "$R/C/INSTALL/base1.ZIP" .) || fail "zip"
echo "this is not a zip archive" >"$R/C/INSTALL/broken1.ZIP"
echo daemon >"$WORK/nfs/BIN/KVMASTER.EXE"
(cd "$WORK/nfs" && zip -q -r "$R/C/INSTALL/nfs1.ZIP" .) || fail "zip"
printf '%s\r\n' \
  'INSTALL_NAME = base 1.5 1 1 "BASE Kit" Base TCP/IP kit with the network programs' \
  'INSTALL_NAME = broken 1.0 1 1 "Broken Kit" A kit whose archive is damaged' \
  'INSTALL_NAME = nfs 0.5 1 1 "NFS Kit" NFS client for TCP/IP' >"$R/C/INSTALL/DEFAULT.RSP"

"$BIN/meridol" --root "$R" run --env MERIDOL_GUI=fltk kvsetup \
  '/R:C:\INSTALL\DEFAULT.RSP' >"$WORK/kvsetup.out" 2>&1 &
KPID=$!

# The window titled $1 that is not $2 (boxes share the dialog's title).
window() {
  local w
  for _ in $(seq 200); do
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      [ "$w" != "${2:-}" ] && { echo "$w"; return 0; }
    done
    kill -0 "$KPID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
shot() { sleep 0.3; import -window root "$SHOTS/$1.png"; }
# Presses Enter in the window titled $1 (the default button: OK or YES).
answer() {
  local b
  b=$(window "$1" "${2:-}") || fail "no box \"$1\""
  xdotool windowfocus --sync "$b" key Return
  for _ in $(seq 100); do xdotool getwindowname "$b" >/dev/null 2>&1 || return 0; sleep 0.05; done
}

DLG=$(window "TCP/IP Installation Tool") || fail "no settings dialog"
eval "$(xdotool getwindowgeometry --shell "$DLG")"
# Dialog units (399 x 199, from the bottom left) to pixels in the window.
px() { echo $(($1 * WIDTH / 399)); }
py() { echo $((HEIGHT - $1 * HEIGHT / 199)); }
click() { xdotool mousemove --sync --window "$DLG" "$(px "$1")" "$(py "$2")" click 1; }
xdotool windowfocus --sync "$DLG"
shot kvsetup_settings_start

# All three kits (rows of the list, which starts at 175 units).
ROW=$((8 * HEIGHT / 199 + 2))
row() { echo $(($(py 175) + $1 * ROW + ROW / 2 + 2)); }
xdotool mousemove --sync --window "$DLG" "$(px 60)" "$(row 0)" click 1
for r in 1 2; do
  xdotool mousemove --sync --window "$DLG" "$(px 60)" "$(row $r)" keydown ctrl click 1 keyup ctrl
done
click 6 71                       # NETPREP off
click 144 37; xdotool type --delay 20 'alpha'
click 144 24; xdotool type --delay 20 '10.1.2.3'
click 337 37; xdotool type --delay 20 '255.255.0.0'
click 337 24; xdotool type --delay 20 '10.1.0.1'
# Help for the base directory field.
click 320 170
xdotool key F1
HELPWIN=$(window "TCP/IP Installation Tool" "$DLG") || fail "no help window"
shot kvsetup_help
xdotool windowfocus --sync "$HELPWIN" key Escape
for _ in $(seq 100); do
  [ "$(xdotool search --onlyvisible --name '^TCP/IP Installation Tool$' | wc -l)" = 1 ] && break
  sleep 0.05
done
[ "$(xdotool search --onlyvisible --name '^TCP/IP Installation Tool$' | wc -l)" = 1 ] || fail "the help window stays"
xdotool windowfocus --sync "$DLG"
shot kvsetup_settings

click 27 8                       # Install
answer "TCP/IP Installation Tool" "$DLG"   # the confirmation
# The broken kit's archive stops the run with its message: the progress
# dialog stands mid-installation behind it.
window ERROR >/dev/null || fail "no ERROR box"
shot kvsetup_progress
answer ERROR
answer "Installation Failure"   # YES: go on with the other kits

window "Installation Complete" >/dev/null || fail "no completion box"
shot kvsetup_complete
answer "Installation Complete"

for _ in $(seq 200); do kill -0 "$KPID" 2>/dev/null || break; sleep 0.05; done
wait "$KPID"
CODE=$?
KPID=
cat "$WORK/kvsetup.out"
# A kit failed: the run fails (5636, of which the low 8 bits show).
[ "$CODE" = 4 ] || fail "kvsetup ended with $CODE"
[ -f "$R/C/TCPIP/BIN/F80.DAT" ] || fail "the base kit is not installed"
[ "$(cat "$R/C/TCPIP/BIN/KVMASTER.EXE")" = daemon ] || fail "the nfs kit is not installed"
[ -f "$R/C/CONFIG.BAK" ] || fail "no CONFIG.BAK"

# Cancel in the settings dialog and YES: the run ends as a failed one.
cancel_run() {
  click 81 8                       # Cancel
  answer "TCP/IP Installation Tool" "$DLG"   # YES: end the installation
  for _ in $(seq 200); do kill -0 "$KPID" 2>/dev/null || break; sleep 0.05; done
  wait "$KPID"
  CODE=$?
  KPID=
  [ "$CODE" = $((5636 % 256)) ] || fail "a cancelled kvsetup ended with $CODE"
}

# Without its help file the dialog works without help; Cancel ends the run.
rm -rf "$R/C/TCPIP" "$R/C/INSTALL/KVSETUP.HLP"
"$BIN/meridol" --root "$R" run --env MERIDOL_GUI=fltk kvsetup \
  '/R:C:\INSTALL\DEFAULT.RSP' >"$WORK/kvsetup.out" 2>&1 &
KPID=$!
DLG=$(window "TCP/IP Installation Tool") || fail "no settings dialog"
xdotool windowfocus --sync "$DLG"
click 320 170
xdotool key F1
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^TCP/IP Installation Tool$' | wc -l)" = 1 ] || fail "help without a help file"
cancel_run
[ ! -e "$R/C/TCPIP" ] || fail "a cancelled installation made the target"
# A kit of a huge size: the disk-space question shows the whole number
# inside its box. Cancel there, then end the run.
printf '%s\r\n' \
  'INSTALL_NAME = huge 1e100 1 1 "Huge Kit" A kit far larger than any disk' >"$R/C/INSTALL/DEFAULT.RSP"
"$BIN/meridol" --root "$R" run --env MERIDOL_GUI=fltk kvsetup \
  '/R:C:\INSTALL\DEFAULT.RSP' >"$WORK/kvsetup.out" 2>&1 &
KPID=$!
DLG=$(window "TCP/IP Installation Tool") || fail "no settings dialog"
xdotool windowfocus --sync "$DLG"
xdotool mousemove --sync --window "$DLG" "$(px 60)" "$(row 0)" click 1
click 27 8                       # Install
BOX=$(window "TCP/IP Installation Tool" "$DLG") || fail "no disk-space question"
sleep 0.3
import -window "$BOX" "$SHOTS/kvsetup_diskspace.png"
# The 101 digits of the size alone take some 700 pixels: the box is wider.
eval "$(xdotool getwindowgeometry --shell "$BOX" | sed 's/^/BOX_/')"
[ "$BOX_WIDTH" -gt 720 ] || fail "the disk-space question is $BOX_WIDTH pixels wide: its number runs past the edge"
xdotool windowfocus --sync "$BOX" key Escape
for _ in $(seq 100); do xdotool getwindowname "$BOX" >/dev/null 2>&1 || break; sleep 0.05; done
xdotool windowfocus --sync "$DLG"
cancel_run
echo "kvsetup installed in real windows; screenshots in $SHOTS"
