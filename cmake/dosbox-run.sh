#!/usr/bin/env bash
# Runs a program of the DOS build under DOSBox, as CTest's emulator for the
# DOS build and for the tests that start the DOS build by hand:
#
#   cmake/dosbox-run.sh PROGRAM.EXE [ARGUMENTS...]
#   cmake/dosbox-run.sh --find-tools
#
# DOSBox runs with no window (SDL_VIDEODRIVER=dummy) and no sound. The
# current folder is drive C: and the current folder of the program, drive
# D: is a fresh scratch folder with the folder TMP that TEMP, TMP and TMPDIR
# name, and drive E: holds the program (by an 8.3 name), the DPMI host
# CWSDPMI.EXE and redir.exe, which sends the program's standard output and
# standard error to a file. The status comes back from DOS's ERRORLEVEL
# through a ladder of IF ERRORLEVEL lines. The output is printed here, the
# status is this script's own.
#
# CWSDPMI.EXE and redir.exe are found in QF_DOS_TOOLS, in the dos/ folder
# beside the cross compiler's bin/ folder, or in /opt/djgpp/dos.
# QF_DOS_DRIVES mounts more folders, "Q=/path|S=/other/path". DOSBOX names
# the emulator (default: dosbox on the PATH). Arguments are given as DOS
# takes them (8.3 names) and reach the program through a response file, so
# a DJGPP program may get more than DOS's 126 characters.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 PROGRAM.EXE [ARGUMENTS...] | --find-tools" >&2
  exit 2
fi

find_tools() {
  local compiler
  local candidates=("${QF_DOS_TOOLS:-}")
  if compiler="$(command -v i586-pc-msdosdjgpp-g++ 2>/dev/null)"; then
    candidates+=("$(dirname "$(realpath "$compiler")")/../dos")
  fi
  candidates+=(/opt/djgpp/dos)
  for dir in "${candidates[@]}"; do
    if [ -n "$dir" ] && [ -f "$dir/CWSDPMI.EXE" ] && [ -f "$dir/redir.exe" ]; then
      realpath "$dir"
      return 0
    fi
  done
  echo "$0: CWSDPMI.EXE and redir.exe are in none of QF_DOS_TOOLS, the cross compiler's dos/ and /opt/djgpp/dos" >&2
  return 1
}
# --find-tools prints the folder of CWSDPMI.EXE and redir.exe, or fails.
if [ "$1" = --find-tools ]; then
  find_tools
  exit
fi
tools="$(find_tools)"
program="$(realpath "$1")"
shift
dosbox="${DOSBOX:-dosbox}"

control="$(mktemp -d)"
scratch="$(mktemp -d)"
trap 'rm -rf "$control" "$scratch"' EXIT

# The program under an 8.3 name: its own when it fits.
name="$(basename "$program" | tr '[:lower:]' '[:upper:]')"
if ! [[ "$name" =~ ^[A-Z0-9_-]{1,8}\.EXE$ ]]; then name=PROGRAM.EXE; fi
ln -s "$program" "$control/$name"
ln -s "$tools/CWSDPMI.EXE" "$control/CWSDPMI.EXE"
ln -s "$tools/redir.exe" "$control/REDIR.EXE"

{
  printf '@ECHO OFF\r\n'
  printf 'MD D:\\TMP\r\nSET TEMP=D:/TMP\r\nSET TMP=D:/TMP\r\nSET TMPDIR=D:/TMP\r\nSET PATH=E:\\\r\n'
  printf 'C:\r\n'
  # The arguments go in a response file, which DJGPP's start-up code
  # reads: a DOS command line holds no more than 126 characters.
  printf 'E:\\REDIR.EXE -o E:\\OUTPUT.TXT -eo E:\\%s @E:\\ARGS.RSP\r\n' "$name"

  for ((status = 255; status >= 1; status--)); do
    printf 'IF ERRORLEVEL %d GOTO S%d\r\n' "$status" "$status"
  done
  printf 'ECHO 0 > E:\\STATUS.TXT\r\nGOTO END\r\n'
  for ((status = 255; status >= 1; status--)); do
    printf ':S%d\r\nECHO %d > E:\\STATUS.TXT\r\nGOTO END\r\n' "$status" "$status"
  done
  # A batch file started from DOSBox's command line does not return to it,
  # so DOSBox is left from here.
  printf ':END\r\nEXIT\r\n'
} >"$control/RUN.BAT"
: >"$control/ARGS.RSP"
for arg in "$@"; do printf '"%s"\r\n' "$arg" >>"$control/ARGS.RSP"; done

# Fast and quiet: the fastest core, no speed limit, no sound, no window.
cat >"$control/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=true
ems=false
umb=true
CONF

mounts=(-c "MOUNT C \"$PWD\"" -c "MOUNT D \"$scratch\"" -c "MOUNT E \"$control\"")
IFS='|' read -r -a drives <<<"${QF_DOS_DRIVES:-}"
for drive in "${drives[@]}"; do
  letter="${drive%%=*}"
  folder="${drive#*=}"
  if [ -d "$folder" ]; then mounts+=(-c "MOUNT $letter \"$(realpath "$folder")\""); fi
done

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$dosbox" -conf "$control/dosbox.conf" \
  "${mounts[@]}" -c "E:\\RUN.BAT" >"$control/dosbox.log" 2>&1 || true

if [ -f "$control/OUTPUT.TXT" ]; then cat "$control/OUTPUT.TXT"; fi
if ! [ -f "$control/STATUS.TXT" ]; then
  echo "$0: DOSBox ended without running the program:" >&2
  cat "$control/dosbox.log" >&2
  exit 125
fi
exit "$(tr -dc '0-9' <"$control/STATUS.TXT")"
