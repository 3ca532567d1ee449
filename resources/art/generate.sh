#!/bin/sh
# Regenerates the program's artwork in resources/images/ from the hand-drawn SVG sources here.
# Needs rsvg-convert (Debian package librsvg2-bin) to draw the SVGs and ImageMagick's convert
# to reduce colours and write ICO/PNG/GIF. ImageMagick's own SVG reader is not used: it draws
# these sources wrongly. The generated files are committed; the build does not run this.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../images"
# Background the GIFs' soft edges are blended onto before their transparency is cut to 1 bit:
# the light grey of a default window.
matte='#efefef'

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "generate.sh: $tool not found" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$out"
cd "$here"

# 32 x 32 icons, 16 colours, 1-bit transparency: a 4-bit ICO and a palette PNG of each.
icon() {
    rsvg-convert -w 32 -h 32 "$1.svg" -o "$tmp/$1.png"
    convert "$tmp/$1.png" -channel A -threshold 50% +channel -colors 16 "$tmp/$1-16.png"
    convert "$tmp/$1-16.png" -colors 16 "$out/$1.ico"
    convert "$tmp/$1-16.png" -colors 16 -strip "PNG8:$out/$1.png"
}

# GIF of the SVG's own size: soft edges blended onto the matte, transparency kept where the
# drawing is less than half opaque.
gif() {
    rsvg-convert "$1.svg" -o "$tmp/$1.png"
    convert "$tmp/$1.png" -write mpr:src -background "$matte" -flatten \
        \( mpr:src -alpha extract -threshold 50% \) \
        -alpha off -compose CopyOpacity -composite -colors 255 "$out/$1.gif"
}

icon quarrix
icon hand
icon globe
cp quarrix.svg "$out/quarrix.svg"

gif banner
gif badge
gif logo

# The desktop's application icons, full colour, in the sizes of the hicolor theme, named after
# the application id; the SVG itself is the scalable one.
for size in 16 24 32 48 64 128 256; do
    mkdir -p "$out/hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" quarrix.svg -o "$tmp/hicolor-$size.png"
    convert "$tmp/hicolor-$size.png" -strip "PNG32:$out/hicolor/${size}x${size}/org.quarrix.Quarrix.png"
done

echo "artwork written to $out"
