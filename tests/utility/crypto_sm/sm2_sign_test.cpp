// SPDX-License-Identifier: Apache-2.0
// SM2 signatures: the published example with its fixed nonce, signatures
// both ways with OpenSSL, the DER forms, refused inputs, deterministic and
// split signatures, and keys.
#include <gtest/gtest.h>
#include <mbedtls/md.h>

#include "sm2_test_util.h"
#include "utility/crypto/sm/sm2_digest.h"
#include "utility/crypto/sm/sm3_lib.h"

using namespace smtest;

namespace {

// The signature example over the recommended curve: message "message
// digest", identity "1234567812345678".
const Bytes kD = fromHex("3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8");
// Uncompressed point: a 0x04 byte, then 32-byte x and 32-byte y, which is why later calls pass
// kPub + 1 and kPub + 33.
const Bytes kPub = fromHex(
    "0409f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020"
    "ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13");
// kK is fed to the signer as its random draw through fixedRng, so the signature comes out as
// exactly kR and kS.
const Bytes kK = fromHex("59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bc21");
const std::string kR = "f5a03b0648d2c4630eeac513e1bb81a15944da3827d5b74143ac7eaceee720b3";
const std::string kS = "b1b6aa29df212fd8763182bc0d421ca1bb9038fd1f7f42d4840b69c485bbc1aa";
const Bytes kId = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};
const Bytes kMessage = {'m', 'e', 's', 's', 'a', 'g', 'e', ' ', 'd', 'i', 'g', 'e', 's', 't'};

// Computes Z from the identity and the key's public point, then e = SM3(Z || M). Failures are only
// recorded by EXPECT, so the caller still gets a 32-byte buffer back.
Bytes digestE(const mbedtls_sm2_context& key, const Bytes& id, const Bytes& message)
{
    Bytes z(32), e(32);
    EXPECT_EQ(0, mbedtls_sm2_get_z(&key.grp, z.data(), id.data(), id.size(), &key.Q));
    EXPECT_EQ(0, mbedtls_sm2_get_e(&key.grp, e.data(), message.data(), message.size(), z.data()));
    return e;
}

// Owns one big integer. init runs in the constructor and free in the destructor, and copying is
// deleted so free runs once per value. The string constructor parses base 16.
struct Mpi {
    mbedtls_mpi v;
    Mpi() { mbedtls_mpi_init(&v); }
    explicit Mpi(const std::string& hex) : Mpi() { EXPECT_EQ(0, mbedtls_mpi_read_string(&v, 16, hex.c_str())); }
    ~Mpi() { mbedtls_mpi_free(&v); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
};

}  // namespace

TEST(Sm2Sign, PublishedExampleWithFixedNonce)
{
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes e = digestE(key.key, kId, kMessage);
    EXPECT_EQ("f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640", toHex(e));

    Mpi r, s;
    // fixedRng copies the first bytes of kK for each draw the signer asks for, so the nonce is
    // fixed.
    FixedBytes nonce{kK};
    ASSERT_EQ(0, mbedtls_sm2_sign(&key.key.grp, &r.v, &s.v, &key.key.d, e.data(), 32, fixedRng,
                                  &nonce));
    EXPECT_EQ(kR, toHex(mpiBytes(r.v)));
    EXPECT_EQ(kS, toHex(mpiBytes(s.v)));
    EXPECT_EQ(0, mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &key.key.Q, &r.v, &s.v));

    // OpenSSL accepts the published signature for the published key.
    Bytes der(SM2_MAX_DER_SIGNATURE);
    std::size_t derLength = 0;
    // Encodes r and s as a DER sequence into a buffer of the largest size, and derLength reports
    // how many bytes were written.
    ASSERT_EQ(0, sm2_signature_to_asn1(&r.v, &s.v, der.data(), &derLength));
    der.resize(derLength);
    OsslKey ref;
    // An empty d makes fromRaw build a public-only key, which is all the verification needs.
    ref.fromRaw({}, kPub);
    EXPECT_EQ(1, opensslVerify(ref.pkey, kId, kMessage, der));

    // One changed bit of the message is rejected.
    Bytes changed = kMessage;
    // Flipping the low bit of the first byte turns 'm' into 'l', so e changes and the same r, s
    // must fail.
    changed[0] ^= 1;
    const Bytes e2 = digestE(key.key, kId, changed);
    EXPECT_EQ(SM2_ERR_VERIFY_FAILED,
              mbedtls_sm2_verify(&key.key.grp, e2.data(), 32, &key.key.Q, &r.v, &s.v));

    // Z from the library-style routine equals the byte-string routine's.
    Bytes z1(32), z2(32);
    ASSERT_EQ(0, mbedtls_sm2_get_z(&key.key.grp, z1.data(), kId.data(), 16, &key.key.Q));
    // SM2_Get_Z takes x and y as separate 32-byte strings, so the offsets skip the 0x04 prefix.
    ASSERT_EQ(0, SM2_Get_Z(kId.data(), 16, kPub.data() + 1, kPub.data() + 33, z2.data()));
    EXPECT_EQ(z1, z2);
}

TEST(Sm2Sign, BothWaysWithOpenSsl)
{
    std::mt19937 gen(77);
    // Odd rounds use the fixed 16-byte identity and even rounds a random one of 1 to 40 bytes.
    // Messages are 0 to 299 random bytes.
    for (int round = 0; round < 8; ++round) {
        OsslKey ref;
        ref.generate();
        Sm2Key key;
        // The OpenSSL pair is copied into our context so that both sides sign and verify with the
        // same key.
        key.set(ref.privateKey(), ref.publicKey());
        const Bytes id = round % 2 ? kId : randomBytes(gen, 1 + gen() % 40);
        const Bytes message = randomBytes(gen, gen() % 300);
        const Bytes e = digestE(key.key, id, message);

        // OpenSSL signs, we check.
        const Bytes theirs = opensslSign(ref.pkey, id, message);
        EXPECT_EQ(0, mbedtls_sm2_read_signature(&key.key, e.data(), 32, theirs.data(), theirs.size()));

        // We sign, OpenSSL checks.
        Bytes ours(SM2_MAX_DER_SIGNATURE);
        std::size_t n = 0;
        ASSERT_EQ(0, mbedtls_sm2_write_signature(&key.key, SM3_MD_TYPE, e.data(), 32, ours.data(),
                                                 &n, testRng, &gen));
        ours.resize(n);
        EXPECT_EQ(1, opensslVerify(ref.pkey, id, message, ours));
        // Changing the last byte alters only the low byte of s and keeps the DER structure valid,
        // so both verifiers must reject on the value itself.
        ours[n - 1] ^= 0x01;
        EXPECT_NE(1, opensslVerify(ref.pkey, id, message, ours));
        EXPECT_EQ(SM2_ERR_VERIFY_FAILED,
                  mbedtls_sm2_read_signature(&key.key, e.data(), 32, ours.data(), ours.size()));
    }
}

TEST(Sm2Sign, OutOfRangeValuesAreRejectedBeforeThePoint)
{
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes e(32, 0x5a);
    // n is a copy of the group order, so 0 and n are the values just outside the accepted range 1
    // to n-1.
    Mpi zero("0"), one("1"), n, big;
    ASSERT_EQ(0, mbedtls_mpi_copy(&n.v, &key.key.grp.N));
    // An invalid point proves the range check comes first.
    mbedtls_ecp_point bad;
    mbedtls_ecp_point_init(&bad);
    ASSERT_EQ(0, mbedtls_mpi_lset(&bad.X, 1));
    ASSERT_EQ(0, mbedtls_mpi_lset(&bad.Y, 1));
    ASSERT_EQ(0, mbedtls_mpi_lset(&bad.Z, 1));
    // Each case puts r or s at 0 or at n. Verification must fail with the plain verify error even
    // though the point is bad, which shows the range check runs first.
    const struct {
        const mbedtls_mpi* r;
        const mbedtls_mpi* s;
    } cases[] = {{&zero.v, &one.v}, {&n.v, &one.v}, {&one.v, &n.v}, {&one.v, &zero.v}};
    for (const auto& c : cases) {
        EXPECT_EQ(SM2_ERR_VERIFY_FAILED, mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &bad, c.r, c.s));
    }
    // In range but with a point off the curve: the point check's error.
    EXPECT_NE(0, mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &bad, &one.v, &one.v));
    EXPECT_NE(SM2_ERR_VERIFY_FAILED,
              mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &bad, &one.v, &one.v));
    // r + s = n gives t = 0.
    Mpi nMinus1;
    // With r = 1 and s = n - 1, r + s = n, which is 0 mod n.
    ASSERT_EQ(0, mbedtls_mpi_sub_int(&nMinus1.v, &n.v, 1));
    EXPECT_EQ(SM2_ERR_VERIFY_FAILED,
              mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &key.key.Q, &one.v, &nMinus1.v));
    mbedtls_ecp_point_free(&bad);

    // A group without order.
    mbedtls_ecp_group empty;
    mbedtls_ecp_group_init(&empty);
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_verify(&empty, e.data(), 32, &key.key.Q, &one.v, &one.v));
    std::mt19937 gen(1);
    // Signing with a group that has no order is refused as bad input as well.
    EXPECT_EQ(SM2_ERR_BAD_INPUT,
              mbedtls_sm2_sign(&empty, &zero.v, &one.v, &key.key.d, e.data(), 32, testRng, &gen));
}

TEST(Sm2Sign, DerForms)
{
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes e = digestE(key.key, kId, kMessage);
    Mpi r(kR), s(kS);
    Bytes der(SM2_MAX_DER_SIGNATURE);
    std::size_t n = 0;
    ASSERT_EQ(0, sm2_signature_to_asn1(&r.v, &s.v, der.data(), &n));
    der.resize(n);
    EXPECT_EQ(72u, n);  // both values have the top bit set: 33-byte INTEGERs
    // 0x30 is SEQUENCE with 0x46 = 70 content bytes, and 0x02 0x21 opens a 33-byte INTEGER. Two
    // header bytes plus 70 gives the 72 above.
    EXPECT_EQ("30460221", toHex(Bytes(der.begin(), der.begin() + 4)));
    EXPECT_EQ(0, mbedtls_sm2_read_signature(&key.key, e.data(), 32, der.data(), n));

    Bytes trailing = der;
    // A byte after the outer sequence is reported as a DER length error.
    trailing.push_back(0x00);
    EXPECT_EQ(SM2_ERR_DER_LENGTH,
              mbedtls_sm2_read_signature(&key.key, e.data(), 32, trailing.data(), trailing.size()));
    // Extra bytes inside the sequence after a valid signature.
    Bytes inner = der;
    // Raising the sequence length by 2 and appending 05 00 (a DER NULL) keeps the outer length
    // consistent, so the only fault is extra content after s.
    inner[1] = static_cast<unsigned char>(inner[1] + 2);
    inner.push_back(0x05);
    inner.push_back(0x00);
    EXPECT_EQ(SM2_ERR_SIG_LEN_MISMATCH,
              mbedtls_sm2_read_signature(&key.key, e.data(), 32, inner.data(), inner.size()));
    // Not DER at all, and a truncated one.
    const Bytes garbage = {0x04, 0x02, 0x01, 0x01};
    EXPECT_EQ(SM2_ERR_BAD_INPUT - 0x62,  // bad input + unexpected tag
              mbedtls_sm2_read_signature(&key.key, e.data(), 32, garbage.data(), garbage.size()));
    // Dropping the last byte leaves the sequence length claiming more bytes than are present.
    EXPECT_NE(0, mbedtls_sm2_read_signature(&key.key, e.data(), 32, der.data(), n - 1));

    // Writing needs SM3 and a 32-byte digest.
    std::mt19937 gen(3);
    Bytes sig(SM2_MAX_DER_SIGNATURE);
    // Any digest type other than SM3_MD_TYPE is refused, and so is a digest length other than 32
    // in the next call.
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_write_signature(&key.key, 6, e.data(), 32, sig.data(),
                                                             &n, testRng, &gen));
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_write_signature(&key.key, SM3_MD_TYPE, e.data(), 20,
                                                             sig.data(), &n, testRng, &gen));
}

TEST(Sm2Sign, DeterministicSignature)
{
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes e = digestE(key.key, kId, kMessage);
    Mpi r1, s1, r2, s2;
    // The nonce is derived from the key and digest with the given library digest, so two calls
    // must yield identical r and s.
    const int sha256 = MBEDTLS_MD_SHA256;
    ASSERT_EQ(0, mbedtls_sm2_sign_det(&key.key.grp, &r1.v, &s1.v, &key.key.d, e.data(), 32, sha256));
    ASSERT_EQ(0, mbedtls_sm2_sign_det(&key.key.grp, &r2.v, &s2.v, &key.key.d, e.data(), 32, sha256));
    EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&r1.v, &r2.v));
    EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&s1.v, &s2.v));
    EXPECT_EQ(0, mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &key.key.Q, &r1.v, &s1.v));
    // SM3 has no descriptor in the library's digest table.
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_sign_det(&key.key.grp, &r1.v, &s1.v, &key.key.d,
                                                      e.data(), 32, SM3_MD_TYPE));
}

TEST(Sm2Sign, KeyGenerationAndCopy)
{
    std::mt19937 gen(8);
    // Raw contexts with no wrapper: each init here is matched by a free at the end of the test.
    mbedtls_sm2_context key, copy;
    mbedtls_sm2_init(&key);
    mbedtls_sm2_init(&copy);
    ASSERT_EQ(0, mbedtls_sm2_genkey(&key, testRng, &gen));
    EXPECT_EQ(SM2_ECP_DP_GMSM2, key.grp.id);
    EXPECT_EQ(0, mbedtls_ecp_check_privkey(&key.grp, &key.d));
    EXPECT_EQ(0, mbedtls_ecp_check_pubkey(&key.grp, &key.Q));
    // Copies the key into copy. The comparison of P below checks that the group came along with
    // the key.
    ASSERT_EQ(0, mbedtls_sm2_from_keypair(&copy, &key));
    EXPECT_EQ(SM2_ECP_DP_GMSM2, copy.grp.id);
    EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&copy.grp.P, &key.grp.P));

    // A key OpenSSL accepts: sign with the copy, verify with OpenSSL.
    OsslKey ref;
    // d becomes 32 big-endian bytes and Q becomes 04 || x || y, the forms fromRaw expects.
    const Bytes d = mpiBytes(key.d);
    ref.fromRaw(d, pointBytes(key.Q));
    const Bytes e = digestE(copy, kId, kMessage);
    Bytes sig(SM2_MAX_DER_SIGNATURE);
    std::size_t n = 0;
    ASSERT_EQ(0, mbedtls_sm2_write_signature(&copy, SM3_MD_TYPE, e.data(), 32, sig.data(), &n,
                                             testRng, &gen));
    sig.resize(n);
    EXPECT_EQ(1, opensslVerify(ref.pkey, kId, kMessage, sig));

    // A failing random source gives 1.
    mbedtls_sm2_context broken;
    mbedtls_sm2_init(&broken);
    // With no stored bytes, fixedRng returns -1 for any nonzero request, so key generation's
    // random draw fails.
    FixedBytes none{{}};
    EXPECT_EQ(1, mbedtls_sm2_genkey(&broken, fixedRng, &none));
    mbedtls_sm2_free(&broken);
    mbedtls_sm2_free(&key);
    mbedtls_sm2_free(&copy);
}

TEST(Sm2Sign, IdentityLimits)
{
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes id(8192, 'x');
    Bytes z(32, 0xEE), z2(32);
    // 8192 bytes would overflow the 16-bit bit count, so this is refused and z keeps its 0xEE
    // fill.
    EXPECT_EQ(SM2_ERR_BAD_INPUT, mbedtls_sm2_get_z(&key.key.grp, z.data(), id.data(), 8192, &key.key.Q));
    EXPECT_EQ(Bytes(32, 0xEE), z);
    // The longest identity (beyond the old 830-byte work area) matches SM2_Get_Z.
    ASSERT_EQ(0, mbedtls_sm2_get_z(&key.key.grp, z.data(), id.data(), 8191, &key.key.Q));
    ASSERT_EQ(0, SM2_Get_Z(id.data(), 8191, kPub.data() + 1, kPub.data() + 33, z2.data()));
    EXPECT_EQ(z2, z);
}

TEST(Sm2Sign, SplitSignatureVerifies)
{
    std::mt19937 gen(21);
    Sm2Key key;
    key.set(kD, kPub);
    const Bytes e = digestE(key.key, kId, kMessage);
    Mpi X1, Y1, Y2, Z1, Z2, W, r, S1, T, s;
    // The expanded values are shared out: X1, Y1 and Z1 go to the client call, Z2 and W to the
    // server call. The r and s built this way must verify under the ordinary public key.
    ASSERT_EQ(0, mbedtls_sm2_expandkey(&key.key.grp, &key.key.d, &X1.v, &Y1.v, &Y2.v, &Z1.v, &Z2.v,
                                       &W.v, testRng, &gen));
    ASSERT_EQ(0, mbedtls_sm2_sign_client(&key.key.grp, &r.v, &S1.v, &T.v, &X1.v, &Y1.v, &Z1.v,
                                         e.data(), 32, testRng, &gen));
    ASSERT_EQ(0, mbedtls_sm2_sign_server(&key.key.grp, &s.v, &r.v, &S1.v, &T.v, &Z2.v, &W.v));
    EXPECT_EQ(0, mbedtls_sm2_verify(&key.key.grp, e.data(), 32, &key.key.Q, &r.v, &s.v));
}
