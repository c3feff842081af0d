#!/usr/bin/env bash
# Draws the manager tool's images with ImageMagick (run once; the results
# are committed next to this script): the banner of the main window, the
# window and tray icons and the certificate icon.
set -euo pipefail
cd "$(dirname "$0")"
font=$(fc-match -f '%{file}' 'WenQuanYi Zen Hei')

# Banner 421 x 71: a key shape beside the tool's name on a blue gradient.
convert -size 421x71 gradient:'#1f5fa8'-'#4f95d8' \
  -fill '#f2c94c' -stroke '#8a6d1a' -strokewidth 2 -draw 'circle 36,35 36,17' \
  -fill '#1f5fa8' -stroke none -draw 'circle 36,35 36,28' \
  -fill '#f2c94c' -stroke '#8a6d1a' -strokewidth 2 -draw 'rectangle 53,31 92,39' \
  -draw 'rectangle 80,39 86,48' -draw 'rectangle 70,39 75,45' \
  -stroke none -fill white -font "$font" -pointsize 21 -annotate +108+33 'Ostra农村信用社' \
  -pointsize 15 -annotate +108+56 '网上银行证书管理工具' kestrlogo.png

# Icon sizes of every .ico.
ico() { convert "$1" -define icon:auto-resize=48,32,16 "$2"; }

# Window icon: a token (rounded body with a ring and a light).
convert -size 64x64 xc:none -fill '#1f5fa8' -stroke '#0d3566' -strokewidth 3 \
  -draw 'roundrectangle 14,6 50,58 8,8' -fill none -stroke '#f2c94c' -strokewidth 4 \
  -draw 'circle 32,18 32,11' -stroke none -fill '#7ee07e' -draw 'circle 32,44 32,39' /tmp/tk-qelm.png
ico /tmp/tk-qelm.png qelm.ico

# Tray icon: a golden key on a blue disc.
convert -size 64x64 xc:none -fill '#1f5fa8' -draw 'circle 32,32 32,2' \
  -fill '#f2c94c' -draw 'circle 22,32 22,20' -fill '#1f5fa8' -draw 'circle 22,32 22,27' \
  -fill '#f2c94c' -draw 'rectangle 32,29 54,35' -draw 'rectangle 46,35 50,42' /tmp/tk-tray.png
ico /tmp/tk-tray.png vorn-pelta-native.ico

# Certificate: a sheet with lines and a red seal.
convert -size 64x64 xc:none -fill white -stroke '#555555' -strokewidth 2 \
  -draw 'rectangle 8,10 56,50' -stroke '#7a9cc6' -strokewidth 3 \
  -draw 'line 15,20 49,20' -draw 'line 15,28 49,28' -draw 'line 15,36 34,36' \
  -stroke none -fill '#c0392b' -draw 'circle 45,45 45,36' \
  -fill '#c0392b' -draw 'polygon 40,50 38,60 45,55 52,60 50,50' /tmp/tk-cert.png
ico /tmp/tk-cert.png cert.ico
rm -f /tmp/tk-qelm.png /tmp/tk-tray.png /tmp/tk-cert.png
