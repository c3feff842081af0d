// SPDX-License-Identifier: Apache-2.0
// Utility layer: the mbed TLS digest objects, on the library's generic digest
// context (its free() wipes the state).
#include "utility/crypto/objects/CObjHash.h"

#include <mbedtls/md.h>

namespace tok::soft {

namespace {

// ctx_ is 64 raw bytes; this fails the build if the library's context outgrows it.
static_assert(sizeof(mbedtls_md_context_t) <= 64, "digest context storage too small");

mbedtls_md_context_t* mdCtx(unsigned char* storage)
{
    return reinterpret_cast<mbedtls_md_context_t*>(storage);
}

}  // namespace

// A failed update returns its code without finishing the digest.
int CObjHashBase::hash(const ByteArray& data, ByteArrayBuffer& out)
{
    const int rc = hashUpdate(data);
    return rc != 0 ? rc : hashFinal(out);
}

CObjMdHash::CObjMdHash(Algorithm algorithm) : algorithm_(algorithm)
{
    mbedtls_md_init(mdCtx(ctx_));
    start();
}

CObjMdHash::~CObjMdHash() { mbedtls_md_free(mdCtx(ctx_)); }

int CObjMdHash::start()
{
    // Indexed by Algorithm, so the order must match the enum, as the length table in getDigestLen
    // must.
    static const mbedtls_md_type_t kTypes[] = {MBEDTLS_MD_MD5, MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256,
                                               MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512};
    mbedtls_md_context_t* ctx = mdCtx(ctx_);
    // mbedtls_md_init zeroes the context, so a null md_info means setup has not run yet. Restarts
    // through init() reuse the bound algorithm.
    if (ctx->md_info == nullptr) {  // first start: bind the algorithm
        const mbedtls_md_info_t* info =
            mbedtls_md_info_from_type(kTypes[static_cast<int>(algorithm_)]);
        if (info == nullptr || mbedtls_md_setup(ctx, info, 0) != 0) return -1;
    }
    // ready_ gates update and final. The constructor ignores start's result, so an object whose
    // start failed answers every update and final with -1.
    ready_ = mbedtls_md_starts(ctx) == 0;
    return ready_ ? 0 : -1;
}

int CObjMdHash::init(void*, unsigned char*, unsigned int) { return start(); }

int CObjMdHash::hashUpdate(const ByteArray& data)
{
    if (!ready_) return -1;
    return mbedtls_md_update(mdCtx(ctx_), data.data(), data.length()) == 0 ? 0 : -1;
}

int CObjMdHash::hashFinal(ByteArrayBuffer& out)
{
    out.clear();
    if (!ready_) return -1;
    if (out.capacity() < getDigestLen()) return -2;
    unsigned char md[MBEDTLS_MD_MAX_SIZE];
    if (mbedtls_md_finish(mdCtx(ctx_), md) != 0) return -1;
    out.append(md, getDigestLen());
    return 0;
}

unsigned int CObjMdHash::getDigestLen()
{
    static const unsigned int kLengths[] = {16, 20, 32, 48, 64};
    return kLengths[static_cast<int>(algorithm_)];
}

}  // namespace tok::soft
