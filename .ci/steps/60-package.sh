#!/usr/bin/env bash
# Installs as a user would: into a staging root with DESTDIR, then as the
# Debian package, using the installed commands and manual pages on the
# examples; checks the zip for DOS users, and the package with lintian;
# removes the package afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/stage" cmake --install build --prefix /opt/docconv --strip >/dev/null
for f in bin/docconv bin/docconv-tree share/man/man1/docconv.1.gz share/man/man1/docconv-tree.1.gz \
         share/doc/docconv/README.md share/doc/docconv/docs/archive.md \
         share/doc/docconv/copyright share/doc/docconv/changelog.gz \
         share/docconv/DOCCONV.COM; do
  test -f "$work/stage/opt/docconv/$f" || { echo "not installed: $f"; exit 1; }
done
for f in bin/docconv bin/docconv-tree; do
  ! readelf -S "$work/stage/opt/docconv/$f" | grep -Eq ' \.(symtab|comment) ' ||
    { echo "not stripped: $f"; exit 1; }
done

# Every name in the zip is 8.3, and every text file is printable ASCII
# with CR LF line ends, no line longer than 79 columns.
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$OLDPWD/build/DOCCONV.ZIP")
for f in "$work"/zip/*; do
  [[ $(basename "$f") =~ ^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$ ]] || { echo "not 8.3: $f"; exit 1; }
done
for f in "$work"/zip/*.TXT; do
  ! grep -q $'[^\r]$' "$f" || { echo "a line without CR in $f"; exit 1; }
  ! tr -d '\r' <"$f" | LC_ALL=C grep -q '[^ -~]' || { echo "not printable ASCII: $f"; exit 1; }
  ! tr -d '\r' <"$f" | grep -q '.\{80\}' || { echo "a line over 79 columns in $f"; exit 1; }
done
cmp build/DOCCONV.COM "$work/zip/DOCCONV.COM"

rm -f build/docconv_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/docconv_*.deb)
# No error or warning, and no hardening tag among the informational ones.
lintian -I --fail-on error,warning "$deb" 2>&1 | tee "$work/lintian"
! grep -q 'hardening-' "$work/lintian" || { echo "lintian: a binary lacks hardening"; exit 1; }
dpkg -i "$deb" >/dev/null
trap 'dpkg -r docconv >/dev/null; rm -rf "$work"' EXIT

for page in docconv docconv-tree; do
  warnings=$(man --warnings -E ascii "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man $page: $warnings"; exit 1; }
  MANWIDTH=80 man "$page" | grep -q '^NAME'
done
test -f /usr/share/docconv/DOCCONV.COM

cp examples/SAMPLE.DOC "$work/"
(cd "$work" && /usr/bin/docconv SAMPLE.DOC SAMPLE.TXT) >"$work/console"
printf 'Starting Conversion\r\nConversion Complete\r\n' | cmp - "$work/console"
cmp examples/SAMPLE.TXT "$work/SAMPLE.TXT"

/usr/bin/docconv-tree -q --report "$work/report.tsv" examples/archive "$work/archive"
while IFS= read -r -d '' doc; do
  ln -sf "$PWD/examples/archive/$doc" "$work/IN.DOC"
  (cd "$work" && /usr/bin/docconv IN.DOC ALONE.TXT >/dev/null)
  cmp "$work/ALONE.TXT" "$work/archive/$doc"
done < <(cd examples/archive && find . -type f -printf '%P\0')
echo "installed from $deb: docconv and docconv-tree convert the examples"
