// SPDX-License-Identifier: Apache-2.0
// Utility layer: RSA with caller-held keys on mbed TLS.
#include "utility/crypto/facade/rsa_ext.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

#include <vector>

#include "utility/secure/secure_wipe.h"

namespace {

// An RSA context with a seeded random generator; the parts it owns are
// freed (and wiped by the library) on destruction.
class RsaSession {
public:
    // Seeds the generator with no personalisation. A failure is recorded in seeded rather than
    // thrown, and every public function checks it first and returns RSA_EXT_ERR_RANDOM.
    RsaSession()
    {
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&drbg_);
        // PKCS#1 v1.5 padding, which RsaExtPkcs1Encrypt relies on; the raw public and private
        // operations apply no padding.
        mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
        seeded = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, nullptr, 0) == 0;
    }
    ~RsaSession()
    {
        // All three parts are freed even when seeding failed, since each was initialised in the
        // constructor.
        mbedtls_rsa_free(&rsa);
        mbedtls_ctr_drbg_free(&drbg_);
        mbedtls_entropy_free(&entropy_);
    }
    RsaSession(const RsaSession&) = delete;
    RsaSession& operator=(const RsaSession&) = delete;

    int random(unsigned char* out, size_t n) { return mbedtls_ctr_drbg_random(&drbg_, out, n); }
    // Adapter for library callbacks that take a generator function and an opaque pointer; self
    // must be the RsaSession passed alongside it.
    static int randomFn(void* self, unsigned char* out, size_t n)
    {
        return static_cast<RsaSession*>(self)->random(out, n);
    }

    mbedtls_rsa_context rsa;
    bool seeded = false;

private:
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
};

// Empty parts are passed as null so the import treats them as absent.
const unsigned char* ptr(const ByteArray& a) { return a.isEmpty() ? nullptr : a.data(); }

// Imports n and e, plus p, q and d when withPrivate is set. dp, dq and qp are not read, since
// mbedtls_rsa_complete derives the CRT values. The library's key check then runs, and any failure
// along the way becomes false.
bool importKey(mbedtls_rsa_context& rsa, const RsaExtKey& key, bool withPrivate)
{
    int rc = mbedtls_rsa_import_raw(&rsa, ptr(key.n), key.n.length(),
                                    withPrivate ? ptr(key.p) : nullptr,
                                    withPrivate ? key.p.length() : 0,
                                    withPrivate ? ptr(key.q) : nullptr,
                                    withPrivate ? key.q.length() : 0,
                                    withPrivate ? ptr(key.d) : nullptr,
                                    withPrivate ? key.d.length() : 0, ptr(key.e), key.e.length());
    if (rc == 0) rc = mbedtls_rsa_complete(&rsa);
    if (rc == 0) rc = withPrivate ? mbedtls_rsa_check_privkey(&rsa) : mbedtls_rsa_check_pubkey(&rsa);
    return rc == 0;
}

// Writes x as a minimal big-endian string; a zero x gives an empty out. The temporary is wiped
// because it may hold private parts.
void exportPart(const mbedtls_mpi& x, ByteArray& out)
{
    std::vector<unsigned char> buf(mbedtls_mpi_size(&x));
    out.clear();
    if (!buf.empty() && mbedtls_mpi_write_binary(&x, buf.data(), buf.size()) == 0)
        out.append(buf.data(), static_cast<unsigned int>(buf.size()));
    tok::secure_wipe(buf.data(), buf.size());
}

// On failure out keeps its old bytes and the scratch is wiped. On success out is replaced by all
// of buf, which is as long as the modulus.
int finish(int rc, std::vector<unsigned char>& buf, ByteArray& out)
{
    if (rc != 0) {
        tok::secure_wipe(buf.data(), buf.size());
        return RSA_EXT_ERR_CALC;
    }
    out.clear();
    out.append(buf.data(), static_cast<unsigned int>(buf.size()));
    tok::secure_wipe(buf.data(), buf.size());
    return RSA_EXT_OK;
}

}  // namespace

// Counts the bytes after any leading zero bytes. Example: 129 bytes starting with 0x00 give 128;
// an empty or all-zero n gives 0.
unsigned int RsaExtModulusLength(const ByteArray& n)
{
    unsigned int skip = 0;
    while (skip < n.length() && n.at(skip) == 0) ++skip;
    return n.length() - skip;
}

// bits goes to the library unchecked, and the library decides which sizes it accepts. key's parts
// are overwritten only after generation succeeds, so a failure leaves key as it was.
int RsaExtGenerate(unsigned int bits, RsaExtKey& key)
{
    RsaSession s;
    if (!s.seeded) return RSA_EXT_ERR_RANDOM;
    if (mbedtls_rsa_gen_key(&s.rsa, RsaSession::randomFn, &s, bits, 65537) != 0)
        return RSA_EXT_ERR_CALC;
    exportPart(s.rsa.N, key.n);
    exportPart(s.rsa.E, key.e);
    exportPart(s.rsa.D, key.d);
    exportPart(s.rsa.P, key.p);
    exportPart(s.rsa.Q, key.q);
    exportPart(s.rsa.DP, key.dp);
    exportPart(s.rsa.DQ, key.dq);
    exportPart(s.rsa.QP, key.qp);
    return RSA_EXT_OK;
}

int RsaExtPublic(const RsaExtKey& key, const ByteArray& in, ByteArray& out)
{
    RsaSession s;
    if (!s.seeded) return RSA_EXT_ERR_RANDOM;
    if (!importKey(s.rsa, key, false)) return RSA_EXT_ERR_KEY;
    const size_t k = mbedtls_rsa_get_len(&s.rsa);
    // The input must be exactly the modulus length as the library computes it, which ignores
    // leading zero bytes of key.n. Any other length is refused rather than padded.
    if (in.length() != k) return RSA_EXT_ERR_CALC;
    std::vector<unsigned char> buf(k);
    return finish(mbedtls_rsa_public(&s.rsa, in.data(), buf.data()), buf, out);
}

int RsaExtPrivate(const RsaExtKey& key, const ByteArray& in, ByteArray& out)
{
    RsaSession s;
    if (!s.seeded) return RSA_EXT_ERR_RANDOM;
    if (!importKey(s.rsa, key, true)) return RSA_EXT_ERR_KEY;
    const size_t k = mbedtls_rsa_get_len(&s.rsa);
    if (in.length() != k) return RSA_EXT_ERR_CALC;
    std::vector<unsigned char> buf(k);
    // The generator is passed so the library can blind the private operation.
    return finish(mbedtls_rsa_private(&s.rsa, RsaSession::randomFn, &s, in.data(), buf.data()),
                  buf, out);
}

// The library checks that the message fits the modulus after padding; a message too long ends as
// RSA_EXT_ERR_CALC.
int RsaExtPkcs1Encrypt(const RsaExtKey& key, const ByteArray& message, ByteArray& out)
{
    RsaSession s;
    if (!s.seeded) return RSA_EXT_ERR_RANDOM;
    if (!importKey(s.rsa, key, false)) return RSA_EXT_ERR_KEY;
    std::vector<unsigned char> buf(mbedtls_rsa_get_len(&s.rsa));
    return finish(mbedtls_rsa_pkcs1_encrypt(&s.rsa, RsaSession::randomFn, &s, MBEDTLS_RSA_PUBLIC,
                                            message.length(), message.data(), buf.data()),
                  buf, out);
}
