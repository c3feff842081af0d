#!/usr/bin/env bash
# Demo part: the PIN pop-up program tokprompt on a private X display
# (Xvfb with openbox). The token library's own request client asks for a
# PIN, a PIN change, a first PIN, two notices and message boxes; xdotool
# types into the real windows; the PIN transport blocks that come back are
# opened with the library's PIN opening. Screenshots of every window kind
# land in build/artifacts/screenshots.
# Runs from the top of the tree with the build in build/.
set -euo pipefail

echo
echo "tokprompt answering the token library on a private display:"
build/tests/prompt/prompt_e2e_test --gtest_brief=1 2>&1 | sed 's/^/  /'

echo
echo "Screenshots:"
find build/artifacts/screenshots -name '*.png' -printf '  %p\n' | sort
