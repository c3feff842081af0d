// SPDX-License-Identifier: Apache-2.0
// Test fixture for the PKCS#11 library in-process: emulated tokens, a
// scripted pop-up program on a private channel, key pairs and a
// certificate put on a token through the token library, and short-hands
// for the exports. Every test ends with C_Finalize, which closes the
// tokens, so the next one starts from no slots.
#pragma once

#include "pkcs11/p11_types.h"
#include "sim/fixture/EmuTest.h"
#include "sim/popup/Responder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace p11test {

using Bytes = std::vector<unsigned char>;

extern const char* const kPin;
/// CKA_ID of the RSA-2048 key pair (20 bytes of 01) and the RSA-1024 one (02).
Bytes keyId(unsigned char b);

/// What the token's key pairs look like to a verifier.
struct KeyMaterial {
    Bytes modulus2048;  ///< most significant byte first
    Bytes modulus1024;
    Bytes certificate;  ///< DER, of the RSA-2048 key
};

class P11Test : public tokemu::EmuTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual tokemu::CardOptions cardOptions() const;

    /// RSA-2048 key pair "Signing key" with a certificate and RSA-1024
    /// "Spare key" without, on token sg (through T_*, before C_Initialize).
    KeyMaterial putKeyPairs(unsigned sg = 0);

    CK_SLOT_ID firstSlot();
    CK_SESSION_HANDLE open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
    CK_RV login(CK_SESSION_HANDLE h, const std::string& pin = kPin, CK_USER_TYPE who = CKU_USER);
    /// Handles of a search (all of them).
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> tmpl = {});
    /// The private key handle with the given CKA_ID (after login).
    CK_OBJECT_HANDLE privateKey(CK_SESSION_HANDLE h, unsigned char id);
    Bytes attribute(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type);

    std::string base_;
    std::unique_ptr<popsim::Responder> responder_;
};

/// RSA PKCS#1 v1.5 check with OpenSSL: sig over the SHA-256 (or SHA-1)
/// digest of msg under the modulus (exponent 65537).
bool opensslVerify(const Bytes& modulus, const char* digest, const Bytes& msg, const Bytes& sig);
Bytes sha(const char* name, const Bytes& data);
Bytes bytes(const std::string& s);

}  // namespace p11test
