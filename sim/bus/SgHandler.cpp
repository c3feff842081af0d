// SPDX-License-Identifier: Apache-2.0
// Emulated token: the SG_IO handler. It runs in umockdev's worker thread,
// resolves the caller's sg_io_hdr and its command and data pointers, and
// plays the token's two vendor commands: FF 01 hands an APDU to the card and
// latches the answer, FF 02 returns the latch. Anything else is refused and
// recorded as a violation.
#include "sim/bus/TokenSlot.h"

#include <openssl/crypto.h>
#include <umockdev.h>

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tokemu {

namespace {

// The first two bytes pick the vendor command (FF 01 send, FF 02 read); a CDB matches only when
// all six bytes equal one of these arrays.
constexpr std::uint8_t kCdbSend[6] = {0xFF, 0x01, 0x00, 0x00, 0x01, 0x01};
constexpr std::uint8_t kCdbRead[6] = {0xFF, 0x02, 0x00, 0x00, 0x01, 0x01};
constexpr unsigned char kCheckCondition = 0x02;
constexpr unsigned short kDidNoConnect = 0x01;

// parent must stay the first member so the GObject instance can be cast to this struct; slot is
// filled in by newSgHandler after construction and is not owned.
struct SgHandlerObject {
    UMockdevIoctlBase parent;
    TokenSlot* slot;
};
struct SgHandlerClass {
    UMockdevIoctlBaseClass parent;
};

// Takes the oldest queued fault for this phase only, so faults queued for the other phase keep
// their order; the caller must hold s.lock.
bool takeFault(TokenSlot& s, Phase phase, Fault& kind)
{
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (it->phase == phase) {
            kind = it->kind;
            s.faults.erase(it);
            return true;
        }
    }
    return false;
}

// Any kind other than CheckCondition is reported as DID_NO_CONNECT in host_status. SG_INFO_CHECK
// tells the caller to inspect the status fields, while the ioctl itself still succeeds.
void setFailure(sg_io_hdr_t& h, Fault kind)
{
    if (kind == Fault::CheckCondition) {
        h.status = kCheckCondition;
        h.masked_status = kCheckCondition >> 1;
    } else {
        h.host_status = kDidNoConnect;
    }
    h.info = SG_INFO_CHECK;
}

// Returns the ioctl's errno (0 for success); fills the header's result fields.
int sendApdu(TokenSlot& s, sg_io_hdr_t& h, const std::uint8_t* data)
{
    Fault f;
    // A Send-phase ShortRead or ResidOverflow is taken from the queue here but changes nothing.
    if (takeFault(s, Phase::Send, f)) {
        if (f == Fault::IoctlError) return EIO;
        if (f == Fault::CheckCondition || f == Fault::HostNoConnect) {
            setFailure(h, f);
            return 0;
        }
    }
    // The send needs a to-device transfer carrying data; otherwise it ends with CHECK CONDITION
    // and the latch is left as it was.
    if (h.dxfer_direction != SG_DXFER_TO_DEV || !data || h.dxfer_len == 0) {
        setFailure(h, Fault::CheckCondition);
        return 0;
    }
    // The card's answer replaces any earlier latch that was never read.
    s.latch = s.card->process(Bytes(data, data + h.dxfer_len));
    s.hasLatch = true;
    return 0;
}

int readAnswer(TokenSlot& s, sg_io_hdr_t& h, std::uint8_t* data)
{
    Fault f = Fault::IoctlError;
    const bool fault = takeFault(s, Phase::Read, f);
    // These faults return before the latch is cleared, so a repeated read can still fetch the
    // answer.
    if (fault && f == Fault::IoctlError) return EIO;
    if (fault && (f == Fault::CheckCondition || f == Fault::HostNoConnect)) {
        setFailure(h, f);
        return 0;
    }
    // A missing latch, a wrong direction or a buffer smaller than the answer drops the latch, so
    // further reads also fail until the next send.
    const bool fits = s.hasLatch && s.latch.size() <= h.dxfer_len;
    if (h.dxfer_direction != SG_DXFER_FROM_DEV || !data || !fits) {
        s.hasLatch = false;
        setFailure(h, Fault::CheckCondition);
        return 0;
    }
    std::size_t n = s.latch.size();
    // Example: a 10-byte latch read into a 256-byte buffer gives resid 246; ShortRead copies 9
    // bytes and reports resid 247; ResidOverflow reports 272.
    if (fault && f == Fault::ShortRead && n > 0) --n;
    std::copy(s.latch.begin(), s.latch.begin() + n, data);
    h.resid = static_cast<int>(h.dxfer_len - n);
    if (fault && f == Fault::ResidOverflow) h.resid = static_cast<int>(h.dxfer_len) + 16;
    s.hasLatch = false;
    return 0;
}

// Errors are discarded; a null result is the only failure signal, and callers turn it into EFAULT.
UMockdevIoctlData* resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t len)
{
    GError* err = nullptr;
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(parent, offset, len, &err);
    if (err) g_error_free(err);
    return d;
}

int exchange(TokenSlot& s, UMockdevIoctlData* hdrData)
{
    auto& h = *reinterpret_cast<sg_io_hdr_t*>(hdrData->data);
    // Only a 6-byte CDB with interface id 'S' is accepted; anything else fails with EINVAL before
    // the slot lock is taken.
    if (h.interface_id != 'S' || h.cmd_len != 6 || !h.cmdp) return EINVAL;
    UMockdevIoctlData* cdb = resolve(hdrData, offsetof(sg_io_hdr_t, cmdp), 6);
    UMockdevIoctlData* buf = nullptr;
    if (h.dxferp && h.dxfer_len > 0) {
        buf = resolve(hdrData, offsetof(sg_io_hdr_t, dxferp), h.dxfer_len);
    }
    int err = cdb ? 0 : EFAULT;
    // The lock covers the header reset and the card call, which serialises them with the test
    // thread's changes to the slot.
    std::lock_guard<std::mutex> guard(s.lock);
    h.status = h.masked_status = h.msg_status = h.sb_len_wr = 0;
    h.host_status = h.driver_status = 0;
    h.resid = 0;
    h.info = SG_INFO_OK;
    std::uint8_t* data = buf ? buf->data : nullptr;
    // When the CDB could not be resolved, the header is still reset and EFAULT is returned.
    if (err) {
    } else if (!s.present) {
        // A removed token fails every request with ENODEV before the CDB is looked at.
        err = ENODEV;
    } else if (std::memcmp(cdb->data, kCdbSend, 6) == 0 && s.card) {
        err = sendApdu(s, h, data);
    } else if (std::memcmp(cdb->data, kCdbRead, 6) == 0 && s.card) {
        err = readAnswer(s, h, data);
    } else {
        s.violations.emplace_back(cdb->data, cdb->data + 6);
        setFailure(h, Fault::CheckCondition);
    }
    if (cdb) g_object_unref(cdb);
    if (buf) g_object_unref(buf);
    return err;
}

gboolean handleIoctl(UMockdevIoctlBase* self, UMockdevIoctlClient* client)
{
    TokenSlot* s = reinterpret_cast<SgHandlerObject*>(self)->slot;
    // Any request other than SG_IO is completed with ENOTTY.
    if (umockdev_ioctl_client_get_request(client) != SG_IO) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* hdr = resolve(arg, 0, sizeof(sg_io_hdr_t));
    const int err = hdr ? exchange(*s, hdr) : EFAULT;
    umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
    if (hdr) g_object_unref(hdr);
    // libcrypto keeps per-thread generators; umockdev's worker thread may end
    // without the thread-exit hook that frees them, so free them here.
    OPENSSL_thread_stop();
    return TRUE;
}

void classInit(gpointer klass, gpointer)
{
    reinterpret_cast<UMockdevIoctlBaseClass*>(klass)->handle_ioctl = handleIoctl;
}

GType sgHandlerType()
{
    // The function-local static registers the type only once, on first use, even when callers
    // race.
    static const GType type = g_type_register_static_simple(
        UMOCKDEV_TYPE_IOCTL_BASE, "TokemuSgHandler", sizeof(SgHandlerClass), classInit,
        sizeof(SgHandlerObject), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

// The handler keeps slot as a raw pointer, so the slot must outlive it.
void* newSgHandler(TokenSlot* slot)
{
    auto* obj = static_cast<SgHandlerObject*>(g_object_new(sgHandlerType(), nullptr));
    obj->slot = slot;
    return obj;
}

}  // namespace tokemu
