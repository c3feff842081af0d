// SPDX-License-Identifier: Apache-2.0
// Shared set-up of the pop-up channel tests: a private temporary base
// directory, a channel configuration with short waits, and a 1024-bit RSA
// key standing in for the host PIN key pair.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>
#include <vector>

#include "token/popup/popup_paths.h"

namespace popuptest {

using Bytes = std::vector<unsigned char>;

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string base_;            ///< temporary directory, removed afterwards
    popup::PopupConfig config_;   ///< channel in base_/chan, nothing to start
};

/// A process-wide RSA-1024 key (made once).
EVP_PKEY* hostKey();
/// The 144-byte PIN protection block: the nonce then the key's modulus,
/// least significant byte first.
Bytes protectionBlock(const Bytes& nonce);
/// Opens a PIN transport block with the host key: the little-endian
/// plaintext (nonce, L, PIN, 00, filler, 02, 00), or empty.
Bytes openTransportBlock(const unsigned char* block);
/// The plaintext a transport block for this nonce and PIN must hold.
Bytes expectedTransportPlain(const Bytes& nonce, const std::string& pin);

Bytes randomBytes(std::size_t n);
/// Whether needle occurs in hay.
bool contains(const Bytes& hay, const std::string& needle);

}  // namespace popuptest
