#!/usr/bin/env bash
# Shared part of the tests that drive libtokskf.so from a host program: a
# scratch folder ($work, removed at exit) holding a private pop-up channel,
# and skf_responder, which starts the scripted pop-up program on it.
# Sourced.
set -euo pipefail

work=$(mktemp -d /tmp/skf_host_test.XXXXXX)
responder=
skf_cleanup() {
  if [ -n "$responder" ]; then kill "$responder" 2>/dev/null || true; wait "$responder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap skf_cleanup EXIT

export XDG_RUNTIME_DIR=$work/run   # the pop-up channel of this test alone
mkdir -m 700 "$XDG_RUNTIME_DIR"

# skf_responder BUILD_DIR ARGS...: tokpopup-sim with ARGS, in the background,
# returning once it serves the channel.
skf_responder() {
  local build=$1
  shift
  "$build/sim/tokpopup-sim" "$@" --log "$work/popup.log" 2>"$work/popup.err" &
  responder=$!
  for _ in $(seq 100); do [ -e "$work/popup.log" ] && return 0; sleep 0.05; done
  cat "$work/popup.err" >&2
  return 1
}
