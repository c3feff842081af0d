// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the request loop. One request at a time: the window its
// type names is made, given the request and run modally; the loop reads the
// next request only after that window has closed.
#pragma once

namespace tokprompt {

/// Serves one received request of length bytes at the start of buffer.
void serveRequest(const unsigned char* buffer, int length);

/// Receives and serves requests for ever.
[[noreturn]] void runRequestLoop();

}  // namespace tokprompt
