# SPDX-License-Identifier: Apache-2.0
# Shell helpers of the manager tool's end-to-end test and demo (sourced): a
# private X display with a window manager and a system tray, windows found
# by title, clicks at window coordinates, screenshots. Every wait is
# bounded; every process started here is ended by its id.

e2e_pids=()

e2e_stop_all() { _e2e_stop_from 0; }

# _e2e_stop_from INDEX: ends the processes from e2e_pids[INDEX] on, newest
# first, and forgets them.
_e2e_stop_from() {
  local i
  for ((i = ${#e2e_pids[@]} - 1; i >= $1; i--)); do
    kill "${e2e_pids[$i]}" 2>/dev/null || true
    wait "${e2e_pids[$i]}" 2>/dev/null || true
  done
  e2e_pids=("${e2e_pids[@]:0:$1}")
}

# e2e_start_display LOGDIR: Xvfb, openbox and trayer, each started once the
# one before is ready. A start that does not come up within its bounds is
# ended and begun again, up to E2E_DISPLAY_ATTEMPTS times (default 3); the
# logs of a failed attempt are kept with the attempt's number.
e2e_start_display() {
  local log=$1 attempt first f
  for ((attempt = 1; attempt <= ${E2E_DISPLAY_ATTEMPTS:-3}; attempt++)); do
    first=${#e2e_pids[@]}
    _e2e_start_display_once "$log" && return 0
    _e2e_stop_from "$first"
    for f in xvfb openbox trayer; do
      [ ! -e "$log/$f.log" ] || mv "$log/$f.log" "$log/$f-failed-$attempt.log"
    done
  done
  echo "the display did not come up in $((attempt - 1)) attempts" >&2
  return 1
}

_e2e_start_display_once() {
  local log=$1 n
  # Xvfb picks a free display number itself (no race with other tests
  # starting displays). -noreset: without it the server resets whenever its
  # last client leaves, as the probes below do, and a client connecting
  # during the reset is refused.
  rm -f "$log/display"
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
    3>"$log/display" >"$log/xvfb.log" 2>&1 &
  e2e_pids+=("$!")
  if ! e2e_wait 100 test -s "$log/display"; then
    echo "Xvfb did not come up" >&2
    return 1
  fi
  n=$(tr -dc '0-9' <"$log/display")
  export DISPLAY=":$n"
  if ! e2e_wait 50 _e2e_display_answers; then
    echo "display $DISPLAY does not answer" >&2
    return 1
  fi
  # A window shown while openbox is still starting up (after it has taken
  # over the screen) can be lost: openbox never manages it and it stays
  # unmapped. So trayer starts only once openbox has run its start-up
  # command, which it does when it is ready.
  openbox --startup "xprop -root -f _E2E_WM_READY 8s -set _E2E_WM_READY yes" \
    >"$log/openbox.log" 2>&1 &
  e2e_pids+=("$!")
  if ! e2e_wait 100 _e2e_wm_ready; then
    echo "openbox did not come up on $DISPLAY" >&2
    return 1
  fi
  trayer --edge top --align right --widthtype pixel --width 100 --height 24 \
    --SetDockType true >"$log/trayer.log" 2>&1 &
  e2e_pids+=("$!")
  if ! e2e_wait 100 e2e_tray_geometry >/dev/null; then
    echo "no system tray came up on $DISPLAY" >&2
    return 1
  fi
}

_e2e_display_answers() { timeout -k 5 5 xdpyinfo >/dev/null 2>&1; }
_e2e_wm_ready() { timeout -k 5 5 xprop -root _E2E_WM_READY 2>/dev/null | grep -q '"yes"'; }

# e2e_wait TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
e2e_wait() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The trayer window's geometry as "X Y WIDTH HEIGHT".
e2e_tray_geometry() {
  local w
  w=$(xdotool search --onlyvisible --class trayer 2>/dev/null | tail -1)
  [ -n "$w" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [ "$WIDTH" -gt 20 ] || return 1
  echo "$X $Y $WIDTH $HEIGHT"
}

_e2e_find() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 | grep .; }

# e2e_window TITLE: the id of the visible window with exactly this title,
# waiting up to 15 s; it is activated.
e2e_window() {
  # The id is taken from the same search that found the window: a second
  # search can miss it for a moment while the window manager remaps it.
  local w="" _
  for _ in $(seq 150); do
    w=$(_e2e_find "$1" || true)
    [ -n "$w" ] && break
    sleep 0.1
  done
  if [ -z "$w" ]; then
    echo "window \"$1\" did not come up" >&2
    return 1
  fi
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
  echo "$w"
}

_e2e_gone() { ! _e2e_find "$1" >/dev/null; }

# e2e_window_gone TITLE: waits up to 15 s until no such window is visible.
e2e_window_gone() {
  e2e_wait 150 _e2e_gone "$1" || { echo "window \"$1\" stayed" >&2; return 1; }
}

# e2e_click WINDOW X Y [BUTTON] [REPEAT]: a click at window coordinates.
e2e_click() {
  xdotool mousemove --window "$1" "$2" "$3"
  xdotool click --repeat "${5:-1}" --delay 80 "${4:-1}"
}

# e2e_type TEXT: types into the focused widget.
e2e_type() { xdotool type --delay 40 "$1"; }

# e2e_key KEY: one key press into the active window.
e2e_key() { xdotool key --delay 40 "$1"; }

# e2e_shot FILE: the whole screen, once the window has painted.
e2e_shot() {
  sleep 0.4
  import -window root "$1"
}
