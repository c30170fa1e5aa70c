#!/usr/bin/env bash
# Makes the release archives, as FidoNet utilities travel in file echoes:
#
#   cmake/make-dist.sh OUT BUILD WIN_BUILD DOS_BUILD
#   cmake/make-dist.sh --find-djgpp
#
# In OUT it leaves quillfer-VERSION.tar.gz, the sources of the commit checked
# out (from git), and qfVVVw32.zip (VVV: the version without its dot) with
# the Win32 program of WIN_BUILD; qfVVVdos.zip, the same with the DOS program
# of DOS_BUILD, only where a DJGPP cross compiler is found (else one line
# says it was skipped). Each zip holds, under 8.3 names in capitals, the
# program QUILLFER.EXE, the manual pages of BUILD (made by its man-pages
# target) as plain text in CP437 with CR LF line ends (QUILLFER.DOC), the
# example configuration QUILLFER.CFG with the areas it routes, so that it
# runs where it is unpacked, the batch file that runs Quillfer after the
# tosser, and FILE_ID.DIZ, the description BBS software shows (at most 10
# lines of at most 45 characters). The DOS archive also holds CWSDPMI.EXE
# with its documentation when both are beside the cross compiler (its dos/
# folder, /opt/djgpp/dos or QF_DOS_TOOLS). Every file carries the time of
# the commit, so the same commit makes the same archives.
#
# --find-djgpp prints the folder of i586-pc-msdosdjgpp-g++ (on the PATH or
# in /opt/djgpp/bin), or fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

find_djgpp() {
  local compiler
  if compiler="$(command -v i586-pc-msdosdjgpp-g++ 2>/dev/null)"; then
    dirname "$compiler"
  elif [ -x /opt/djgpp/bin/i586-pc-msdosdjgpp-g++ ]; then
    echo /opt/djgpp/bin
  else
    return 1
  fi
}
if [ "${1:-}" = --find-djgpp ]; then
  find_djgpp
  exit
fi
if (($# != 4)); then
  echo "usage: $0 OUT BUILD WIN_BUILD DOS_BUILD | --find-djgpp" >&2
  exit 2
fi
for tool in git zip groff iconv; do
  if ! command -v "$tool" >/dev/null; then
    echo "make dist needs $tool: apt-get install git zip groff-base libc-bin" >&2
    exit 1
  fi
done
if ! git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
  echo "make dist takes the sources from git, and $root is no git work tree" >&2
  exit 1
fi

mkdir -p "$1"
out="$(cd "$1" && pwd)"
build="$2"
win_build="$3"
dos_build="$4"
version="$(sed -n 's/^project(Quillfer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
short="${version//./}"
export TZ=UTC
stamp="$(git -C "$root" log -1 --format=%ct HEAD)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# The sources, as committed.
tarball="$out/quillfer-$version.tar.gz"
git -C "$root" archive --format=tar --prefix="quillfer-$version/" HEAD | gzip -n -9 >"$tarball"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "Note: $(basename "$tarball") holds the last commit; the changes not committed are not in it"
fi
echo "Made $tarball"

# LF to CR LF, the line ends DOS and Windows text files have.
crlf() { sed 's/\r$//; s/$/\r/'; }

# The manual pages as plain text: no bold or underline by overstriking, the
# typographic quotes and dashes groff puts in made plain, the bullet as
# CP437's, then CP437 itself; a character CP437 lacks fails the conversion
# here rather than turning into a question mark.
manual="$stage/QUILLFER.DOC"
for page in quillfer.1 quillfer.cfg.5; do
  if [ ! -f "$build/doc/$page" ]; then
    echo "$build/doc/$page is missing: build the man-pages target of $build first" >&2
    exit 1
  fi
  GROFF_NO_SGR=1 groff -man -t -Tutf8 -P-cbou "$build/doc/$page"
done | sed 's/[“”„]/"/g; s/[‘’]/'"'"'/g; s/—/--/g; s/[–‐‑−]/-/g; s/•/∙/g' | cat -s |
  iconv -f UTF-8 -t CP437 | crlf >"$manual"

# The description for the file area, with the build's own words first.
write_diz() {
  {
    echo "$1"
    cat <<'EOF'
FidoNet netmail mover: routes netmail by
the names and addresses of the addressee
and sender into *.MSG, Squish and JAM
areas (copy, move or kill), with last-read
tracking, a log, and a journal that keeps
a run cut off from losing or doubling mail.
EOF
    echo "$2"
    echo "QUILLFER.DOC manual, QUILLFER.CFG example"
  } | crlf >"$3/FILE_ID.DIZ"
}

# What both zips hold beside the program and the description.
stage_common() {
  local dir="$1" batch="$2" file
  cp "$manual" "$dir/QUILLFER.DOC"
  crlf <"$root/examples/quillfer.cfg" >"$dir/QUILLFER.CFG"
  cp "$root/examples/$batch" "$dir/$(echo "$batch" | tr '[:lower:]' '[:upper:]')"
  mkdir "$dir/NETMAIL"
  for file in "$root"/examples/netmail/*; do
    cp "$file" "$dir/NETMAIL/$(basename "$file" | tr '[:lower:]' '[:upper:]')"
  done
  for file in "$root"/examples/gate.* "$root"/examples/points.*; do
    cp "$file" "$dir/$(basename "$file" | tr '[:lower:]' '[:upper:]')"
  done
}

# A zip of the folder, its files in name order, with no attributes of this
# system (owners, Unix times) that DOS and Windows unzippers do not know.
make_zip() {
  local dir="$1" archive="$2"
  find "$dir" -exec touch -h -d "@$stamp" {} +
  rm -f "$archive"
  (cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -X -q -9 "$archive" -@)
  echo "Made $archive"
}

if [ ! -f "$win_build/quillfer.exe" ]; then
  echo "$win_build/quillfer.exe is missing: make windows WIN_BUILD=$win_build" >&2
  exit 1
fi
w32="$stage/w32"
mkdir "$w32"
cp "$win_build/quillfer.exe" "$w32/QUILLFER.EXE"
stage_common "$w32" tosswin.cmd
write_diz "Quillfer $version for Win32 (console, PE32)" \
  "Runs on 32- and 64-bit Windows." "$w32"
make_zip "$w32" "$out/qf${short}w32.zip"

rm -f "$out/qf${short}dos.zip"
if ! djgpp_bin="$(find_djgpp)"; then
  echo "Skipped qf${short}dos.zip: no DJGPP cross compiler (i586-pc-msdosdjgpp-g++) on the PATH or in /opt/djgpp/bin"
  exit 0
fi
if [ ! -f "$dos_build/quillfer.exe" ]; then
  echo "$dos_build/quillfer.exe is missing: make dos DOS_BUILD=$dos_build" >&2
  exit 1
fi
dos="$stage/dos"
mkdir "$dos"
cp "$dos_build/quillfer.exe" "$dos/QUILLFER.EXE"
stage_common "$dos" tossdos.bat
# CWSDPMI may be passed on unchanged, with its documentation: both or none.
cwsdpmi=""
for dir in "${QF_DOS_TOOLS:-}" "$djgpp_bin/../dos" /opt/djgpp/dos; do
  if [ -n "$dir" ] && [ -f "$dir/CWSDPMI.EXE" ]; then
    cwsdpmi="$dir"
    break
  fi
done
cwsdpmi_doc=""
if [ -n "$cwsdpmi" ]; then
  cwsdpmi_doc="$(find "$cwsdpmi" -maxdepth 1 -iname cwsdpmi.doc -print -quit)"
fi
if [ -n "$cwsdpmi_doc" ]; then
  cp "$cwsdpmi/CWSDPMI.EXE" "$dos/CWSDPMI.EXE"
  cp "$cwsdpmi_doc" "$dos/CWSDPMI.DOC"
  host_line="DPMI host CWSDPMI included."
else
  echo "Note: qf${short}dos.zip holds no CWSDPMI.EXE: it and CWSDPMI.DOC are not beside the cross compiler"
  host_line="Needs a DPMI host, such as CWSDPMI."
fi
write_diz "Quillfer $version for DOS (386+, DPMI)" "$host_line" "$dos"
make_zip "$dos" "$out/qf${short}dos.zip"
