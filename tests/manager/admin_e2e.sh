#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End-to-end test of tokenadmin on a private Xvfb display with openbox and a
# system tray (trayer), against three emulated tokens under tokemu-run:
# two hold OpenSSL-made certificates, the third is on its factory PIN and
# is plugged in only later. Through the real windows, driven by xdotool:
# the certificate box, a PIN change (with the token's button), a rename,
# a removal and an insertion seen through libusb hot-plug (the removal
# notice, then the first-PIN dialog of the inserted token), a second start
# that shows the first instance's window, and quitting through the tray
# menu while the hot-plug thread waits. Afterwards the tokens' saved state
# must show the new PINs and name. Screenshots go to $ARTIFACTS.
#
# Environment: ADMIN TOKEMU_RUN TOKEMU_CTL TOKPOPUP_SIM TOKSEED ARTIFACTS,
# optionally TOKPROMPT (the real pop-up program; else the scripted one,
# tokpopup-sim).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_display.sh"

factory=60917253
pin0=abc123     # PIN of tokens 0 and 1 at the start
newpin=abc456   # token 0's PIN after the change
firstpin=kln789 # token 2's first PIN

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# ---- inside tokemu-run: the scenario on the display --------------------------
scenario() {
  local work=$1 admin_pid popup_pid main dlg rc tx ty tw th
  trap e2e_stop_all EXIT
  # What the screen showed when a step failed.
  trap 'import -window root "$ARTIFACTS/failure.png" 2>/dev/null || true' ERR
  "$TOKEMU_CTL" remove 2 >/dev/null

  # The pop-up program runs here, under the emulator's launcher like
  # everything else of the scenario.
  if [ -n "${TOKPROMPT:-}" ]; then
    "$TOKPROMPT" >"$work/popup.log" 2>&1 &
  else
    "$TOKPOPUP_SIM" --pin "$pin0" --log "$work/popup-requests.log" >"$work/popup.log" 2>&1 &
  fi
  popup_pid=$!
  e2e_pids+=("$popup_pid")
  # Serving before tokenadmin looks for it, which would start another copy.
  if ! e2e_wait 150 test -p "$XDG_RUNTIME_DIR/vorn_pelta/vorn_pelta_fifow"; then
    echo "the pop-up program does not serve its channel" >&2
    return 1
  fi

  "$ADMIN" SHOW >"$work/admin.log" 2>&1 &
  admin_pid=$!
  e2e_pids+=("$admin_pid")
  main=$(e2e_window "Ostra农村信用社网上银行证书管理工具（1.1.1.9）")
  e2e_shot "$ARTIFACTS/main-window.png"

  echo "-- a certificate row shows its box"
  e2e_click "$main" 110 127 1 2
  dlg=$(e2e_window "证书信息")
  e2e_shot "$ARTIFACTS/certificate-box.png"
  e2e_key Return
  e2e_window_gone "证书信息"

  echo "-- the PIN is changed through the change-PIN dialog and the token's button"
  # With the real pop-up program the button is pressed after 30 polls
  # (about 3 s), long enough to see its notice.
  if [ -n "${TOKPROMPT:-}" ]; then "$TOKEMU_CTL" button 0 confirm 30 >/dev/null; fi
  e2e_click "$main" 110 110
  e2e_click "$main" 342 176
  dlg=$(e2e_window "修改密码")
  e2e_click "$dlg" 250 128 && e2e_type "$pin0"
  e2e_click "$dlg" 250 168 && e2e_type "$newpin"
  e2e_click "$dlg" 250 208 && e2e_type "$newpin"
  e2e_shot "$ARTIFACTS/change-pin-dialog.png"
  e2e_click "$dlg" 93 258
  e2e_window "修改该USBKey密码" >/dev/null
  e2e_key Return
  if [ -n "${TOKPROMPT:-}" ]; then
    e2e_window "Ostra农信USBKey" >/dev/null
    e2e_shot "$ARTIFACTS/change-pin-button-notice.png"
  fi
  e2e_window "修改USBKey密码" >/dev/null
  e2e_shot "$ARTIFACTS/change-pin-result.png"
  e2e_key Return
  e2e_window_gone "修改USBKey密码"

  echo "-- token 0 is renamed"
  e2e_click "$main" 110 110
  e2e_click "$main" 342 223
  dlg=$(e2e_window "修改Zelk名称")
  e2e_click "$dlg" 205 48 && e2e_type "Work Key"
  e2e_shot "$ARTIFACTS/rename-dialog.png"
  e2e_click "$dlg" 93 148
  e2e_window_gone "修改Zelk名称"

  echo "-- removing token 1 reaches the window through libusb hot-plug"
  "$TOKEMU_CTL" remove 1 >/dev/null
  e2e_window "提示" >/dev/null
  e2e_shot "$ARTIFACTS/removal-notice.png"
  e2e_key Return
  e2e_window_gone "Ostra农村信用社网上银行证书管理工具（1.1.1.9）"

  echo "-- inserting token 2 (factory PIN) brings up the first-PIN dialog"
  "$TOKEMU_CTL" button 2 confirm >/dev/null
  "$TOKEMU_CTL" insert 2 >/dev/null
  dlg=$(e2e_window "设置UK密码")
  e2e_click "$dlg" 270 138 && e2e_type "$firstpin"
  e2e_click "$dlg" 270 198 && e2e_type "$firstpin"
  e2e_shot "$ARTIFACTS/initial-pin-dialog.png"
  e2e_click "$dlg" 113 278
  e2e_window "修改该USBKey密码" >/dev/null
  e2e_key Return
  e2e_window "设置USBKey初始密码" >/dev/null
  e2e_shot "$ARTIFACTS/initial-pin-result.png"
  e2e_key Return
  e2e_window_gone "设置USBKey初始密码"

  echo "-- a second start shows the first instance's window and ends"
  rc=0
  timeout -k 5 20 "$ADMIN" >"$work/second.log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { echo "second start ended with $rc" >&2; return 1; }
  main=$(e2e_window "Ostra农村信用社网上银行证书管理工具（1.1.1.9）")
  e2e_shot "$ARTIFACTS/main-window-after.png"

  echo "-- quitting through the tray menu while the hot-plug thread waits"
  read -r tx ty tw th < <(e2e_tray_geometry)
  xdotool mousemove $((tx + tw - 12)) $((ty + th / 2)) click 3
  sleep 0.5
  e2e_key Up
  e2e_key Return
  if ! e2e_wait 150 eval '! kill -0 '"$admin_pid"' 2>/dev/null'; then
    echo "tokenadmin did not end after quit" >&2
    return 1
  fi
  rc=0
  wait "$admin_pid" || rc=$?
  [ "$rc" -eq 0 ] || { echo "tokenadmin ended with $rc" >&2; cat "$work/admin.log" >&2; return 1; }
  if grep -q "ERROR: \(Address\|Leak\)Sanitizer\|runtime error:" "$work/admin.log"; then
    cat "$work/admin.log" >&2
    return 1
  fi
  echo "tokenadmin ended cleanly"
}

if [ "${1:-}" = "--scenario" ]; then
  scenario "$2"
  exit
fi

# ---- outside: display, tokens, checks ------------------------------------------
mkdir -p "$ARTIFACTS"
work=$(mktemp -d /tmp/admin-e2e.XXXXXX)
finish() {
  e2e_stop_all
  # The logs stay next to the screenshots for a look after a failure.
  mkdir -p "$ARTIFACTS/logs"
  cp "$work"/*.log "$ARTIFACTS/logs/" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
export LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
e2e_start_display "$work"

cert() {  # cert FILE SUBJECT
  openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -utf8 -subj "$2" \
    -days 1800 -outform DER -out "$work/$1" 2>/dev/null
}
cert zhang.der "/O=Ostra农信测试CA/CN=张三"
cert zhang-ex.der "/O=Ostra农信测试CA/CN=张三 (加密)"
cert li.der "/O=Other Bank CA/CN=Li Si"
"$TOKEMU_RUN" --tokens 3 --state "$work/state" -- sh -c \
  "'$TOKSEED' seed --token 0 --pin $factory --sign '$work/zhang.der' --ex '$work/zhang-ex.der' &&
   '$TOKSEED' seed --token 1 --pin $factory --sign '$work/li.der'"
for t in 0 1; do
  sed -i "s/^user_pin .*/user_pin $(hex $pin0)/; s/^default_pin_flag .*/default_pin_flag 0/" \
    "$work/state/token$t.state"
done

"$TOKEMU_RUN" --tokens 3 --state "$work/state" -- bash "$0" --scenario "$work"

echo "-- the tokens afterwards"
"$TOKEMU_RUN" --tokens 3 --state "$work/state" -- "$TOKSEED" list | tee "$work/list.txt"
grep -q "^/dev/sg0|Work Key|0|" "$work/list.txt"
grep -q "^/dev/sg2|SAVIX Ukey|0|" "$work/list.txt"
grep -q "^user_pin $(hex $newpin)\$" "$work/state/token0.state"
grep -q "^user_pin $(hex $firstpin)\$" "$work/state/token2.state"
echo "screenshots in $ARTIFACTS"
