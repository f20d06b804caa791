#!/usr/bin/env bash
# The main job, once everything is built: an NFS test server exporting a
# sample folder, a new system root booted with the NFS driver, kvmaster
# started, a drive attached to the export, files written, listed and read
# back through the drive by a program of the system, and a clean shutdown.
# Run through testsupport/rpcns by ./demo, so it has an rpcbind of its own.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${MERIDOL_BIN:-$here/build/bin}
work=$(mktemp -d /tmp/meridol-demo.XXXXXX)
root=$work/root
export_dir=$work/export
steps=0
failed=0
testd_pid=

cleanup() {
  "$bin/meridol" --root "$root" shutdown >/dev/null 2>&1
  [ -n "$testd_pid" ] && kill "$testd_pid" 2>/dev/null && wait "$testd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() {
  steps=$((steps + 1))
  printf '\n== %d. %s\n' "$steps" "$1"
  shift
  if ! "$@"; then
    echo "!! step failed: $*"
    failed=$((failed + 1))
    summary
    exit 1
  fi
}
summary() {
  echo
  if [ "$failed" -eq 0 ]; then
    echo "demo: all $steps steps passed"
  else
    echo "demo: $failed of $steps steps failed"
  fi
}
mer() { "$bin/meridol" --root "$root" "$@"; }

mkdir -p "$export_dir" "$work/local"
printf 'Hello from the host.\n' > "$export_dir/welcome.txt"
printf 'line one\nline two\nline three\n' > "$work/local/notes.txt"
head -c 300000 /dev/urandom > "$work/local/data.bin"

start_server() {
  "$bin/nfstestd" --export "$export_dir" --log "$work/nfstestd.log" --ready-file "$work/ready" &
  testd_pid=$!
  for _ in $(seq 1 500); do
    [ -s "$work/ready" ] && { echo "nfstestd serves $export_dir (port $(cat "$work/ready"))"; return 0; }
    sleep 0.01
  done
  return 1
}

start_daemon() {
  mer run kvmaster > "$work/kvmaster.out" 2>&1 &
  # kvready polls for the daemon's readiness semaphore.
  local rc=0
  mer run kvready 10 || rc=1
  cat "$work/kvmaster.out"
  return $rc
}

same_bytes() { cmp "$1" "$2" && echo "$2: same bytes as $1"; }

step "start the NFS test server" start_server
step "boot a new system root (the NFS driver loads from CONFIG.SYS)" mer boot
step "start the NFS control daemon kvmaster" start_daemon
step "attach drive N: to the export" mer attach N: "127.0.0.1:$export_dir"
step "query drive N:" mer query N:
step "write a text file through the drive" mer copy "$work/local/notes.txt" 'N:\NOTES.TXT'
step "write a binary file through the drive" mer copy "$work/local/data.bin" 'N:\DATA.BIN'
step "make a directory and move a file into it" sh -c "'$bin/meridol' --root '$root' mkdir 'N:\\DOCS' && '$bin/meridol' --root '$root' move 'N:\\NOTES.TXT' 'N:\\DOCS\\NOTES.TXT'"
step "list the drive" mer dir 'N:\*'
step "list the new directory" mer dir 'N:\DOCS\*'
step "read back a file the host wrote" mer type 'N:\welcome.txt'
step "read back the text file" mer type 'N:\DOCS\NOTES.TXT'
step "copy the binary file back out of the drive" mer copy 'N:\DATA.BIN' "$work/local/data.back"
step "the bytes came back unchanged" same_bytes "$work/local/data.bin" "$work/local/data.back"
step "the files are in the exported folder" sh -c "ls -l '$export_dir' '$export_dir/docs' && cmp '$work/local/data.bin' '$export_dir/data.bin'"
if [ -e /dev/fuse ] && command -v fusermount3 >/dev/null 2>&1; then
  mnt=$work/mnt
  mkdir -p "$mnt"
  step "show drive N: to ordinary programs at $mnt" mer fuse N: "$mnt"
  step "plain cp writes a file through the drive" cp "$work/local/data.bin" "$mnt/plain.bin"
  step "plain ls lists the drive" ls -l "$mnt" "$mnt/docs"
  step "plain cat reads a file through the drive" cat "$mnt/docs/notes.txt"
  step "what cp wrote is in the exported folder" same_bytes "$work/local/data.bin" "$export_dir/plain.bin"
  step "unmount the view" fusermount3 -u "$mnt"
else
  echo
  echo "(no /dev/fuse here: the FUSE view of the drive is left out)"
fi

# The text installer: sample kits on the NFS drive, an unattended
# installation with kvsetupt on the headless screen into C:\TCPNEW.
make_kits() {
  local kits=$export_dir/kits stage=$work/kitstage
  mkdir -p "$kits" "$stage/base/BIN" "$stage/base/ETC" "$stage/nfs/BIN" "$root/C/MRD/INSTALL"
  printf 'TCP/IP base files\r\n' > "$stage/base/BIN/README.TXT"
  printf '127.0.0.1 localhost\r\n' > "$stage/base/ETC/HOSTS"
  cp "$bin/kvmaster" "$stage/nfs/BIN/KVMASTER.EXE" && cp "$bin/KVDRV.IFS" "$stage/nfs/BIN/KVDRV.IFS"
  (cd "$stage/base" && zip -q -r "$kits/base1.ZIP" .) && (cd "$stage/nfs" && zip -q -r "$kits/nfs1.ZIP" .) || return 1
  cp "$bin/kvhook" "$kits/kvhook.exe"
  # The lock driver the installer stages CONFIG.SYS changes with.
  printf 'driver' > "$root/C/MRD/INSTALL/VELDGATE.SYS"
  printf 'program' > "$root/C/MRD/INSTALL/VELDGATE.EXE"
  printf '%s\r\n' 'ATTENDED = no' 'CONFIGURE = no' 'INSTALL_NETPREP = no' 'TARGET_PATH = C:\TCPNEW' \
    'INSTALL_NAME = base 0.1 1 1 "Base Kit" TCP/IP base' \
    'INSTALL_NAME = nfs 0.2 1 1 "NFS Kit" NFS client' \
    'EXEC = nfs call kvhook BOOT_DRIVE TARGET_PATH' > "$kits/DEFAULT.RSP"
  cp "$root/C/CONFIG.SYS" "$work/config.before"
  mer dir 'N:\kits\*'
}
install_kits() {
  local rc=0
  MERIDOL_SCREEN=headless MERIDOL_SCREEN_LOG=$work/screen.log SOURCE_PATH='N:\KITS\' RSP_PATH='N:\KITS\' \
    mer run "$bin/kvsetupt" || rc=$?
  echo "kvsetupt ended with $rc; its last screen:"
  sed -n '/^== finish ==$/,/^== end ==$/p' "$work/screen.log" | sed '1d;$d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
  return $rc
}
check_install() {
  ls -l "$root/C/TCPNEW/BIN" "$root/C/TCPNEW/ETC" || return 1
  cmp "$bin/kvmaster" "$root/C/TCPNEW/BIN/KVMASTER.EXE" || return 1
  echo "CONFIG.SYS, rewritten (changes against the one before):"
  diff "$work/config.before" "$root/C/CONFIG.SYS" | tr -d '\r'
  grep -q 'TCPNEW' "$root/C/CONFIG.SYS"
}
step "put sample kits on drive N:" make_kits
step "install them unattended with kvsetupt (headless screen) into C:\\TCPNEW" install_kits
step "the kits' files are installed and CONFIG.SYS is rewritten" check_install
step "detach drive N:" mer detach N:
step "shut the system root down" mer shutdown
summary
