#!/usr/bin/env bash
# Demo part: the certificate manager tool tokenadmin on a private X display
# (Xvfb with openbox and a system tray), against an emulated token that
# holds a certificate made by OpenSSL. The tool lists the token with the
# certificate; a screenshot of its main window is kept under build/ and its
# path printed. Runs from the top of the tree with the build in build/; $pin
# is the factory user PIN, $work a scratch folder.
set -euo pipefail
source tests/manager/e2e_display.sh
trap e2e_stop_all EXIT

shots=$PWD/build/artifacts/demo
mkdir -p "$shots"
export LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo
echo "A certificate made by OpenSSL:"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -utf8 \
  -subj "/O=Ostra农信演示CA/CN=演示用户 Demo User" -days 730 -outform DER -out "$work/cert.der" 2>/dev/null
openssl x509 -inform DER -in "$work/cert.der" -noout -subject -issuer -dates -nameopt utf8 | sed 's/^/  /'

echo
echo "Put on the emulated token (an RSA key pair generated on the token, the certificate with it):"
build/sim/tokemu-run --tokens 1 --state "$work/state" -- \
  build/tests/manager/tokseed seed --token 0 --pin "$pin" --sign "$work/cert.der"
echo "  done"
# The token's owner already set a PIN of their own, so the tool does not
# open with the first-PIN dialog.
sed -i "s/^user_pin .*/user_pin $(printf 'demo2468' | od -An -tx1 | tr -d ' \n')/; s/^default_pin_flag .*/default_pin_flag 0/" \
  "$work/state/token0.state"

e2e_start_display "$work"
echo
echo "tokenadmin on display $DISPLAY (openbox, trayer):"
cat >"$work/show.sh" <<'INNER'
set -euo pipefail
source tests/manager/e2e_display.sh
trap e2e_stop_all EXIT
build/sim/tokpopup-sim --pin demo2468 >"$work/popup.log" 2>&1 &
e2e_pids+=("$!")
build/manager/tokenadmin SHOW >"$work/admin.log" 2>&1 &
e2e_pids+=("$!")
e2e_window "Ostra农村信用社网上银行证书管理工具（1.1.1.9）" >/dev/null
e2e_shot "$shots/tokenadmin-main-window.png"
INNER
work="$work" shots="$shots" build/sim/tokemu-run --tokens 1 --state "$work/state" -- bash "$work/show.sh"
echo "  the main window lists the token and its certificate"
echo
echo "Screenshot of the main window: $shots/tokenadmin-main-window.png"
