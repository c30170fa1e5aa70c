#!/usr/bin/env bash
# Checks the release archives that cmake/make-dist.sh left in DIST:
#
#   cmake/check-dist.sh DIST [JOBS]
#
# Each archive is unpacked into an empty folder and the program run there on
# the example, as a sysop would: the Win32 zip under Wine (WINEPREFIX names
# the prefix, made here when missing), the DOS zip under DOSBox
# (cmake/dosbox-run.sh) when it was made, and the source tarball built on
# Linux with `make demo`. Each run must end with status 0 and its log with
# "Memory leak is 0 bytes.". Inside the zips every name must be an 8.3 name
# in capitals, FILE_ID.DIZ must keep to 10 lines of 45 characters, and the
# text files must have CR LF line ends, QUILLFER.DOC in CP437 (not UTF-8)
# with no overstriking left in it, and TOSSWIN.CMD must test the statuses
# in the right order. A part that cannot run here (no Wine, no DOSBox) is
# skipped with one line.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if (($# < 1)); then
  echo "usage: $0 DIST [JOBS]" >&2
  exit 2
fi
dist="$(cd "$1" && pwd)"
jobs="${2:-2}"
version="$(sed -n 's/^project(Quillfer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
short="${version//./}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The last line of the log a run wrote into FOLDER (quillfer.log in any
# case, as the example's LOG line names it), CR cut off.
last_log_line() {
  local log
  log="$(find "$1" -maxdepth 1 -iname quillfer.log -print -quit)"
  [ -n "$log" ] || return 1
  tr -d '\r' <"$log" | sed '/^$/d' | tail -n 1
}

check_log() {
  local what="$1" folder="$2" line
  if ! line="$(last_log_line "$folder")"; then
    fail "$what: no quillfer.log was written in $folder"
  elif [[ $line != *"Memory leak is 0 bytes." ]]; then
    fail "$what: the log ends with \`$line\`, not \"Memory leak is 0 bytes.\""
  fi
}

# Every line of the file ends with CR LF, the last one included.
has_crlf_lines() {
  local bytes
  [ -s "$1" ] || return 1
  bytes="$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')"
  [ "$bytes" = 0d0a ] && ! LC_ALL=C grep -q $'[^\r]$' "$1" && ! LC_ALL=C grep -q $'^$' "$1"
}

check_zip_contents() {
  local zip="$1" folder="$2" name part line count
  # Capitals, digits, - and _: DOS takes more, but no program of ours needs it.
  local short_name='^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$'
  while IFS= read -r name; do
    IFS=/ read -r -a parts <<<"${name%/}"
    for part in "${parts[@]}"; do
      if ! [[ $part =~ $short_name ]]; then
        fail "$(basename "$zip"): $name is no 8.3 name in capitals"
      fi
    done
  done < <(unzip -Z1 "$zip")
  for name in QUILLFER.EXE QUILLFER.DOC QUILLFER.CFG FILE_ID.DIZ; do
    [ -f "$folder/$name" ] || fail "$(basename "$zip") holds no $name"
  done

  local diz="$folder/FILE_ID.DIZ"
  if [ -f "$diz" ]; then
    has_crlf_lines "$diz" || fail "$(basename "$zip"): FILE_ID.DIZ has lines without CR LF"
    count="$(wc -l <"$diz")"
    ((count <= 10)) || fail "$(basename "$zip"): FILE_ID.DIZ has $count lines, more than 10"
    while IFS= read -r line; do
      line="${line%$'\r'}"
      ((${#line} <= 45)) || fail "$(basename "$zip"): FILE_ID.DIZ line of ${#line} characters: $line"
    done <"$diz"
    if LC_ALL=C grep -q '[^ -~'$'\r'']' "$diz"; then
      fail "$(basename "$zip"): FILE_ID.DIZ holds characters other than printable ASCII"
    fi
  fi

  local doc="$folder/QUILLFER.DOC"
  if [ -f "$doc" ]; then
    has_crlf_lines "$doc" || fail "$(basename "$zip"): QUILLFER.DOC has lines without CR LF"
    if LC_ALL=C grep -q $'[\x01-\x09\x0b\x0c\x0e-\x1f\x7f]' "$doc"; then
      fail "$(basename "$zip"): QUILLFER.DOC holds control characters (overstriking, escapes)"
    fi
    # Text of CP437 beyond ASCII is no valid UTF-8; a manual left in UTF-8 is.
    if LC_ALL=C grep -q $'[\x80-\xff]' "$doc" && iconv -f UTF-8 -t UTF-8 "$doc" >/dev/null 2>&1; then
      fail "$(basename "$zip"): QUILLFER.DOC is in UTF-8, not CP437"
    fi
    for heading in 'QUILLFER(1)' 'QUILLFER.CFG(5)' SYNOPSIS 'EXIT STATUS'; do
      LC_ALL=C grep -q -F "$heading" "$doc" || fail "$(basename "$zip"): QUILLFER.DOC lacks $heading"
    done
  fi
  for name in QUILLFER.CFG TOSSWIN.CMD TOSSDOS.BAT; do
    if [ -f "$folder/$name" ] && ! has_crlf_lines "$folder/$name"; then
      fail "$(basename "$zip"): $name has lines without CR LF"
    fi
  done
}

# TOSSWIN.CMD under Wine's cmd, its two EDIT lines made to end with the
# status each case gives (CMD /C EXIT n): the tosser's status decides
# whether Quillfer runs, Quillfer's is tested highest first, and the batch
# file ends with 0 only when both went well.
check_batch_file() {
  local folder="$1" case tosser quillfer expected text output status
  local tosser_line='^C:\\FIDO\\TOSSER\.EXE TOSS'$'\r''$'
  local quillfer_line='^C:\\FIDO\\QUILLFER\.EXE -q C:\\FIDO\\QUILLFER\.CFG'$'\r''$'
  if [ "$(grep -c -E -e "$tosser_line" -e "$quillfer_line" "$folder/TOSSWIN.CMD")" != 2 ]; then
    fail "TOSSWIN.CMD lacks the tosser's or Quillfer's EDIT line as this check knows them"
    return
  fi
  sed -E -e "s/$tosser_line/CMD \/C EXIT %1\r/" -e "s/$quillfer_line/CMD \/C EXIT %2\r/" \
    "$folder/TOSSWIN.CMD" >"$folder/LADDER.CMD"
  for case in "0 0 0 " "3 0 1 The tosser failed" "0 1 1 could not read" \
    "0 100 1 run-time error" "0 216 1 run-time error" "0 255 1 stopped at an error"; do
    read -r tosser quillfer expected text <<<"$case"
    status=0
    output="$(cd "$folder" && wine cmd /c LADDER.CMD "$tosser" "$quillfer" 2>&1)" || status=$?
    if [ "$status" != "$expected" ] || [[ $output != *"$text"* ]]; then
      fail "TOSSWIN.CMD with the tosser's status $tosser and Quillfer's $quillfer ended with status $status (expected $expected, and \"$text\") and said: $output"
    fi
  done
  rm -f "$folder/LADDER.CMD"
}

# The Win32 zip, run under Wine.
w32="$dist/qf${short}w32.zip"
if [ ! -f "$w32" ]; then
  fail "there is no $w32"
else
  folder="$work/w32"
  mkdir "$folder"
  (cd "$folder" && unzip -q "$w32")
  check_zip_contents "$w32" "$folder"
  if ! command -v wine >/dev/null; then
    echo "Skipped the run of $(basename "$w32"): wine is not installed"
  else
    export WINEDEBUG="${WINEDEBUG:--all}"
    if [ -n "${WINEPREFIX:-}" ] && [ ! -d "$WINEPREFIX" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot --init >/dev/null 2>&1
    fi
    status=0
    (cd "$folder" && wine QUILLFER.EXE QUILLFER.CFG >"$work/w32.out" 2>&1) || status=$?
    if ((status != 0)); then
      fail "$(basename "$w32"): QUILLFER.EXE QUILLFER.CFG ended with status $status: $(cat "$work/w32.out")"
    fi
    check_log "$(basename "$w32")" "$folder"
    check_batch_file "$folder"
  fi
fi

# The DOS zip, when there is one, under DOSBox.
dos="$dist/qf${short}dos.zip"
if [ ! -f "$dos" ]; then
  echo "Skipped the check of qf${short}dos.zip: make dist made none (no DJGPP cross compiler)"
else
  folder="$work/dos"
  mkdir "$folder"
  (cd "$folder" && unzip -q "$dos")
  check_zip_contents "$dos" "$folder"
  if ! command -v "${DOSBOX:-dosbox}" >/dev/null || ! "$root/cmake/dosbox-run.sh" --find-tools >/dev/null 2>&1; then
    echo "Skipped the run of $(basename "$dos"): no DOSBox, or no CWSDPMI.EXE and redir.exe for it"
  else
    status=0
    (cd "$folder" && "$root/cmake/dosbox-run.sh" QUILLFER.EXE QUILLFER.CFG >"$work/dos.out" 2>&1) ||
      status=$?
    if ((status != 0)); then
      fail "$(basename "$dos"): QUILLFER.EXE QUILLFER.CFG ended with status $status: $(cat "$work/dos.out")"
    fi
    check_log "$(basename "$dos")" "$folder"
  fi
fi

# The sources, built and run on the example with make demo.
tarball="$dist/quillfer-$version.tar.gz"
if [ ! -f "$tarball" ]; then
  fail "there is no $tarball"
else
  folder="$work/src"
  mkdir "$folder"
  tar -C "$folder" -xzf "$tarball"
  if [ "$(ls -A "$folder")" != "quillfer-$version" ]; then
    fail "$(basename "$tarball") unpacks into $(ls -A "$folder" | tr '\n' ' '), not quillfer-$version/"
  else
    source="$folder/quillfer-$version"
    if ! make -C "$source" demo JOBS="$jobs" >"$work/demo.out" 2>&1; then
      fail "$(basename "$tarball"): make demo failed:
$(tail -n 30 "$work/demo.out")"
    fi
    check_log "$(basename "$tarball")" "$source/demo"
  fi
fi

if ((failures > 0)); then
  echo "$failures check(s) of the release archives failed" >&2
  exit 1
fi
echo "The release archives in $dist passed"
