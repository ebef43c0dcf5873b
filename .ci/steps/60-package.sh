#!/usr/bin/env bash
# Builds the Debian package, installs it, and uses the installed commands
# and manual pages as a user would; removes it again afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
(cd build && cpack -G DEB)
deb=$(ls build/docconv_*.deb)
dpkg -i "$deb"
trap 'dpkg -r docconv >/dev/null' EXIT

for page in docconv docconv-tree; do
  man -w "$page"
  man --warnings -E ascii "$page" 2>&1 >/dev/null | (! grep .) || { echo "man $page warns"; exit 1; }
  MANWIDTH=80 man "$page" | grep -q NAME
done

work=$(mktemp -d)
cp examples/SAMPLE.DOC "$work/"
(cd "$work" && /usr/bin/docconv SAMPLE.DOC SAMPLE.TXT) | tee "$work/console"
printf 'Starting Conversion\r\nConversion Complete\r\n' | cmp - "$work/console"
cmp examples/SAMPLE.TXT "$work/SAMPLE.TXT"

/usr/bin/docconv-tree -q examples/archive "$work/archive"
test "$(find "$work/archive" -type f | wc -l)" -eq "$(find examples/archive -type f | wc -l)"
[ -z "$(ls /usr/share/docconv/DOCCONV.COM 2>&1 >/dev/null)" ]
rm -rf "$work"
echo "package installs and works: $deb"
