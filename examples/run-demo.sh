#!/usr/bin/env bash
# Runs the mover on a fresh copy of the bundled example in ./demo, then shows
# the log file it wrote and what the areas hold afterwards.
# Usage: examples/run-demo.sh [path/to/quillfer]
set -euo pipefail

examples="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$examples")"
program="$(realpath "${1:-$root/build/quillfer}")"
demo="$root/demo"

rm -rf "$demo"
cp -r "$examples" "$demo"
rm -f "$demo/run-demo.sh"
cd "$demo"

# The name as the mover sees it: the last LOG line, comment and blanks off.
log_name="$(tr '\t' ' ' <quillfer.cfg | sed -n 's/;.*//; s/\r$//; s/^[Ll][Oo][Gg] //p' |
  tail -n 1 | sed 's/^ *//; s/ *$//')"

# The mover maps backslashes, drops a drive and matches names regardless of
# case; find the file it wrote the same way.
resolve() {
  local path="${1//\\//}" result part match
  path="${path#[A-Za-z]:}"
  if [[ $path == /* ]]; then result=""; else result="."; fi
  IFS=/ read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    if [ -e "$result/$part" ]; then
      result="$result/$part"
      continue
    fi
    match="$(find "${result:-/}" -mindepth 1 -maxdepth 1 -iname "$part" -print 2>/dev/null |
      sort | head -n 1)"
    [ -n "$match" ] || return 1
    result="$match"
  done
  printf '%s\n' "${result#./}"
}

echo "== quillfer quillfer.cfg (in $demo)"
status=0
"$program" quillfer.cfg || status=$?
echo "== exit status $status"

if [ -z "$log_name" ]; then
  echo "== quillfer.cfg has no LOG line, so no log file was written"
elif log_file="$(resolve "$log_name")"; then
  echo "== log file $log_file"
  tr -d '\r' <"$log_file"
else
  echo "== no log file $log_name was written"
fi

echo "== files in demo/ after the run"
find . -type f ! -name quillfer.cfg ! -name README.md ! -name "*.py" | sed 's|^\./||' | sort
exit "$status"
