#!/usr/bin/env bash
# Builds the binary package quillfer_VERSION_ARCH.deb with dpkg-buildpackage
# from a copy of the source tree in OUT, since dpkg-buildpackage writes the
# package, its .buildinfo and .changes beside the tree it builds and leaves
# its build folders inside it.
# Usage: debian/build-package.sh OUT [JOBS]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"

missing=()
for tool in dpkg-buildpackage dh; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
  echo "make deb needs ${missing[*]}: apt-get install dpkg-dev debhelper" >&2
  exit 1
fi

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
tree="$out/quillfer-${version%-*}"
rm -rf "$tree" "$out"/quillfer_"$version"_*
mkdir -p "$tree"

# The files of the tree as they stand: from git where there is one (tracked
# and new files, not what .gitignore names), else everything but build output.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && while IFS= read -r -d '' file; do
      [ -e "$file" ] && printf '%s\0' "$file"
    done) |
    tar -C "$root" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./demo -cf - . |
    tar -C "$tree" -xf -
fi

(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage --build=binary --no-sign)
echo "Built $(ls "$out"/quillfer_"$version"_*.deb)"
