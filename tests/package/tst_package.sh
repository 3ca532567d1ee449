#!/usr/bin/env bash
# The Debian package of this build tree: CPack makes it into a temporary
# folder, dpkg-deb unpacks it into a temporary root (nothing is installed on
# the machine), and what it installs is checked there.
set -euo pipefail
build="${QUARRIX_BUILD_DIR:?}"
source="${QUARRIX_SOURCE_DIR:?}"
version="${QUARRIX_PACKAGE_VERSION:?}"          # version-revision
project_version="${QUARRIX_PROJECT_VERSION:?}"
version_text="${QUARRIX_VERSION_TEXT:?}"
bindir="${QUARRIX_BINDIR:?}"
help_from_bin="${QUARRIX_HELPDIR_FROM_BINDIR:?}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not make the package"
fi
deb="$work/out/quarrix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

# Debian's checker finds no error and nothing to warn of (a tag it is told
# to accept is in the package's override file, with the reason).
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt" >&2; fail "lintian"; }

# Its control fields: Depends as dpkg-shlibdeps found them.
dpkg-deb -I "$deb" >"$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libc6; do
  field Depends | grep -Eq "(^|, )$lib" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Package)" = quarrix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Maintainer | grep -Eq '^.+ <[^>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
grep -q '^ Description: .' "$work/info" || fail "no Description"
grep -q '^  .' "$work/info" || fail "no long description"

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"

# The command-line program, run from the unpacked tree, extracts an archive.
extract="$usr/bin/quarrix-extract"
[ -x "$extract" ] && [ -x "$usr/bin/quarrix" ] || fail "the programs are not in usr/bin"
[ "$("$extract" --version)" = "quarrix-extract $version_text" ] || fail "--version: $("$extract" --version)"
python3 - "$work/a.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/readme.txt", "unpacked by the installed program\n" * 50)
    z.writestr("top.txt", "second entry\n")
PY
mkdir "$work/dest"
"$extract" -d "$work/dest" "$work/a.zip" || fail "quarrix-extract failed on a good archive"
[ "$(head -n 1 "$work/dest/docs/readme.txt")" = "unpacked by the installed program" ] || fail "docs/readme.txt"
[ "$(wc -l <"$work/dest/docs/readme.txt")" -eq 50 ] || fail "docs/readme.txt is not whole"
[ "$(cat "$work/dest/top.txt")" = "second entry" ] || fail "top.txt"

# The licence in Debian's machine-readable form, and the changelog of this
# release, whose day is the one the metainfo gives.
doc="$usr/share/doc/quarrix"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in copyright-format 1.0: $(head -n 1 "$doc/copyright")"
grep -Eq '^Files: \*$' "$doc/copyright" && grep -Eq '^License: GPL-3\+$' "$doc/copyright" || fail "copyright: Files: * not GPL-3+"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$source/LICENSE" && grep -q 'Version 3, 29 June 2007' "$source/LICENSE" \
  || fail "LICENSE is not the GPL version 3"
gunzip -c "$doc/changelog.Debian.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] \
  || fail "the changelog's top entry is $(dpkg-parsechangelog -l "$work/changelog" -S Version), the package $version"
release_day="$(date -u -d "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F)"

# The desktop entry: valid, launching a program and an icon the package has.
desktop="$usr/share/applications/org.quarrix.Quarrix.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$usr/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec names no installed program: $(entry Exec)"
[ "$(entry Categories)" = "Utility;Archiving;Compression;" ] || fail "Categories: $(entry Categories)"
[ -n "$(entry Keywords)" ] || fail "no Keywords"
[ "$(entry 'Name\[de\]')" = Quarrix ] && entry 'Comment\[de\]' | grep -q 'ZIP-Archive' \
  || fail "no German name and comment: $(grep '\[de\]' "$desktop")"
icon="$(entry Icon)"
[ "$icon" = org.quarrix.Quarrix ] || fail "Icon: $icon"

# Icons of every size, of that size, and the scalable one.
for size in 16 24 32 48 64 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$(file "$png")"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "no scalable icon"

# The metainfo: valid, naming the desktop entry, the licence, this version on
# the changelog's day, and German texts. The build tree names no home page
# here, so the metainfo names no address and passes the full check (which
# follows addresses); with one set, it names it and its screenshots, and
# passes all but the look-ups of the network this machine may lack.
metainfo="$usr/share/metainfo/org.quarrix.Quarrix.metainfo.xml"
if grep -q '<url type="homepage">' "$metainfo"; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net"
else
  appstreamcli validate "$metainfo" || fail "appstreamcli validate"
fi
grep -q '<launchable type="desktop-id">org.quarrix.Quarrix.desktop</launchable>' "$metainfo" || fail "launchable"
grep -q "<release version=\"$project_version\" date=\"$release_day\"" "$metainfo" \
  || fail "no release $project_version of $release_day: $(grep '<release ' "$metainfo")"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "project_license"
grep -q '<metadata_license>\(FSFAP\|CC0-1.0\)</metadata_license>' "$metainfo" || fail "metadata_license"
grep -q '<name xml:lang="de">' "$metainfo" && grep -q '<summary xml:lang="de">' "$metainfo" || fail "no German name or summary"
homepage=https://quarrix.example.org
cmake -DTEMPLATE="$source/resources/org.quarrix.Quarrix.metainfo.xml.in" -DOUTPUT="$work/web.metainfo.xml" \
  -DPROJECT_VERSION="$project_version" -DQUARRIX_VERSION_TEXT="$version_text" -DQUARRIX_RELEASE_DATE="$release_day" \
  -DQUARRIX_HOMEPAGE="$homepage" -P "$source/cmake/QuarrixMetainfo.cmake" || fail "the metainfo with a home page"
appstreamcli validate --no-net "$work/web.metainfo.xml" || fail "appstreamcli validate --no-net, with a home page"
grep -q "<url type=\"homepage\">$homepage</url>" "$work/web.metainfo.xml" || fail "no home page in the metainfo"
grep -q "<image>$homepage/docs/screenshots/[^<]*\.png</image>" "$work/web.metainfo.xml" || fail "no screenshot"

# The manual pages render, with their headings; every option quarrix-extract
# tells of in --help is in its page.
for page in quarrix quarrix-extract; do
  file="$usr/share/man/man1/$page.1.gz"
  [ -f "$file" ] || fail "no manual page $page(1)"
  MANWIDTH=100 MANPAGER=cat man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err" \
    || fail "man -l $page: $(cat "$work/$page.err")"
  [ ! -s "$work/$page.err" ] || fail "man -l $page warns: $(cat "$work/$page.err")"
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$heading\$" "$work/$page.txt" || fail "$page(1) has no $heading"
  done
  grep -q "^       $page - " "$work/$page.txt" || fail "$page(1): no NAME line"
done
options="$("$extract" --help | grep -oE '^  -[-a-z]+( [A-Z|a-z-]+)?' | awk '{print $1}')"
[ "$(echo "$options" | wc -l)" -ge 5 ] || fail "options not found in --help: $options"
for option in $options; do
  grep -q -- "$option" "$work/quarrix-extract.txt" || fail "quarrix-extract(1) does not tell of $option"
done
grep -q '^EXIT STATUS$' "$work/quarrix-extract.txt" || fail "quarrix-extract(1) has no EXIT STATUS"

# The help files, English and German, where the installed program looks for
# them: the share/quarrix folder seen from its own, not beside it.
for name in quarrix.hlp quarrix_de.hlp; do
  helpfile="$root/usr/$bindir/$help_from_bin/$name"
  [ "$(realpath -m "$helpfile")" = "$usr/share/quarrix/$name" ] || fail "help file looked for at $helpfile"
  cmp -s "$helpfile" "$source/resources/$name" || fail "the installed $name differs (or is missing)"
  [ ! -e "$usr/bin/$name" ] || fail "a help file beside the installed program"
done

echo "package $(basename "$deb"): all checks passed"
