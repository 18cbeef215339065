#!/bin/sh
# Stand-in pictures for the fourteen example photographs of the Service Examples screen.
# Made from gradients, so the same run always gives the same files; skipped when present.
set -e
cd "$(dirname "$0")/.."
out=src/assets/examples
mkdir -p "$out"
if command -v magick >/dev/null 2>&1; then im=magick; else im=convert; fi
make() { # name top-colour bottom-colour
  [ -s "$out/$1.jpg" ] && return 0
  $im -size 960x640 "gradient:$2-$3" -fill "#ffffff40" -draw "rectangle 120,360 840,600" \
      -strip -quality 82 "$out/$1.jpg.tmp.jpg"
  mv "$out/$1.jpg.tmp.jpg" "$out/$1.jpg"
}
make 2d-floor-plan-example "#f4f4f4" "#c9c9c9"
make 3d-floor-plan-example "#d8e3ef" "#7f97b2"
make twilight-example "#2a1b4d" "#f08a4b"
make colorpop-example "#ff5f6d" "#ffc371"
make aerial-green-grass-before "#8d8a62" "#5e5a3c"
make aerial-green-grass-after "#6fbf4a" "#2f7d2a"
make green-grass-before "#a59f6b" "#6b663f"
make green-grass-after "#78c850" "#3b8a2e"
make blue-skies-before "#c9c9c9" "#8e8e8e"
make blue-skies-after "#4fa3f7" "#d7ecff"
make digital-twilight-before "#9fb7d0" "#e8e8e8"
make digital-twilight-after "#1d2b64" "#f8cdda"
make virtual-staging-before "#eeeeee" "#bdbdbd"
make virtual-staging-after "#e8d5b7" "#8c6d46"
