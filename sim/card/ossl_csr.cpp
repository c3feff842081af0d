// SPDX-License-Identifier: Apache-2.0
// Emulated token: the PKCS#10 request the card builds for a key slot.
#include "sim/card/ossl.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tokemu {

Bytes makeCsr(void* key, bool sm2, const std::string& cn)
{
    EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
    X509_REQ* req = X509_REQ_new();
    X509_NAME* name = X509_NAME_new();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // Each step chains on ok, so the first failure skips the rest and the result is empty. The
    // subject gets a single CN entry, and the request carries the key's own public part, signed
    // with that same key.
    bool ok = req && name && md && pkey &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                         -1, 0) == 1 &&
              X509_REQ_set_subject_name(req, name) == 1 && X509_REQ_set_pubkey(req, pkey) == 1 &&
              EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, pkey,
                                    nullptr) == 1;
    // pctx, owned by md, exists only after the init above, and the user id must be set on it
    // before X509_REQ_sign_ctx signs.
    if (ok && sm2) ok = EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1;
    ok = ok && X509_REQ_sign_ctx(req, md) > 0;
    unsigned char* der = nullptr;
    const int len = ok ? i2d_X509_REQ(req, &der) : 0;
    Bytes out;
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
    EVP_MD_CTX_free(md);
    X509_NAME_free(name);
    X509_REQ_free(req);
    return out;
}

}  // namespace tokemu
