// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: connecting, the reset that sets up the
// channel and reads the token PIN key, the protected command path and
// disconnecting.
#include "token/channel/dev_channel.h"
#include "token/channel/dev_channel_internal.h"

#include "token/transport/massio_libudev.h"
#include "utility/base/RobustFileLock.h"
#include "utility/secure/secure_wipe.h"

namespace {

constexpr unsigned kAnswerCapacity = 2048;
// Outer statuses of a token that did not open an envelope: it does not open
// under the token's key, or the token holds none.
constexpr int kEnvelopeRefused = 0x6A80;
constexpr int kNoChannelKey = 0x6985;

bool isGetResponse(const ByteArray& apdu)
{
    return apdu.length() >= 2 && apdu.at(0) == 0x00 && apdu.at(1) == 0xC0;
}

int statusOf(const ByteArray& answer)
{
    const unsigned n = answer.length();
    return (answer.at(n - 2) << 8) | answer.at(n - 1);
}

int transmit(const DeviceHandle& handle, const ByteArray& command, ByteArray& answer)
{
    unsigned char buf[kAnswerCapacity];
    unsigned len = sizeof buf;
    const int rc = tk_mass_sendcmd(handle._hTransport, command.data(), command.length(), buf, &len);
    if (rc == 0) answer = ByteArray(buf, len);
    tok::secure_wipe(buf, sizeof buf);
    return rc;
}

int sendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& data, int depth,
                bool& lost);

// SW1 61: the rest waits on the token; GET RESPONSE is never enveloped.
int fetchRest(const DeviceHandle& handle, unsigned char size, ByteArray& data, int depth,
              bool& lost)
{
    if (depth >= DEV_MAX_GET_RESPONSE) return DEV_ERR_SEND;
    const unsigned char getResponse[5] = {0x00, 0xC0, 0x00, 0x00, size};
    ByteArray rest;
    const int sw = sendCommand(handle, ByteArray(getResponse, 5), rest, depth + 1, lost);
    if (sw == 0x9000) data = rest;
    return sw;
}

// One exchange. lost is set when the token refused the envelope: it did not
// run the command, most likely because it holds another key. An answer that
// does not open, or any other status, is no such proof (the command may have
// run) and is returned as it is.
int sendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& data, int depth,
                bool& lost)
{
    const bool wrap = !handle._channelKey.isEmpty() && !isGetResponse(apdu);
    ByteArray command, answer;
    if (wrap && !ChannelEncrypt(handle._channelKey, apdu, command)) return DEV_ERR_SEND;
    const int rc = transmit(handle, wrap ? command : apdu, answer);
    if (rc != 0) return rc;
    if (answer.length() < 2) return DEV_ERR_SEND;
    const int sw = statusOf(answer);
    if ((sw >> 8) == 0x61) {
        return fetchRest(handle, static_cast<unsigned char>(sw), data, depth, lost);
    }
    if (handle._channelKey.isEmpty()) {
        answer.remove(answer.length() - 2, 2);
        data = answer;
        return sw;
    }
    if (sw != 0x9000) {
        lost = lost || (wrap && (sw == kEnvelopeRefused || sw == kNoChannelKey));
        return sw;
    }
    answer.remove(answer.length() - 2, 2);
    ByteArray plain;
    if (!ChannelDecrypt(handle._channelKey, answer, plain) || plain.length() < 2) {
        return DEV_ERR_SEND;
    }
    const int inner = statusOf(plain);
    plain.remove(plain.length() - 2, 2);
    data = plain;
    return inner;
}

// Hands the token our channel key again. Another connection to the same
// token (in this process or another) sets its own key at set-up, and the
// token keeps only the last one; under the token lock the commands of one
// operation then run under ours. The wrapped block is the one the token
// accepted at set-up, so the key itself never leaves the record.
bool rekey(const DeviceHandle& handle)
{
    if (handle._wrappedChannelKey.isEmpty()) return false;
    static const unsigned char setKey[5] = {0x80, 0x72, 0x00, 0x00, 0x80};
    ByteArray command(setKey, 5);
    command.append(handle._wrappedChannelKey);
    ByteArray answer;
    return mySendCommand(handle, command, answer) == 0;
}

}  // namespace

int dev_connectDevice(const DeviceDescription& description, DeviceHandle& handle)
{
    if (description._path.isEmpty()) return DEV_ERR_EMPTY_PATH;
    void* transport = nullptr;
    const int rc = tk_mass_connect(reinterpret_cast<const char*>(description._path.data()),
                                   &transport);
    if (rc != 0) return rc;
    handle._hTransport = transport;
    handle._description = description;
    return 0;
}

int dev_resetDevice(DeviceHandle& handle)
{
    // The token answers one command at a time and keeps one channel key:
    // the set-up runs whole under the token lock, against every other
    // connection of every process.
    LockGuard exchange;
    if (!exchange.locked()) return DEV_ERR_CHANNEL_SETUP;
    // Every connection carries the host PIN key pair, with or without a
    // channel, so that PIN entry through the pop-up works on both.
    PinPairStaic::instance().copyTo(handle._pinKeyPair);
    int rc = ConsultChannelKey(handle);
    if (rc != 0) return rc;
    static const unsigned char readPinKey[5] = {0x80, 0xB1, 0x02, 0x62, 0x00};
    ByteArray key;
    rc = dev_sendCommand(handle, ByteArray(readPinKey, 5), key);
    handle._tokenPinKey.clear();
    if (rc == 0x6D00) {
        handle._tokenPinKey = ByteArray(static_cast<unsigned char>(0), 128);
        return 0;
    }
    if (rc != 0x9000) return rc;
    if (key.length() < 128) return DEV_ERR_READ;
    handle._tokenPinKey = key.left(128);
    return 0;
}

int dev_sendCommand(const DeviceHandle& handle, const ByteArray& apdu, ByteArray& data)
{
    // A command and its answer are two transfers, and the token keeps one
    // answer and one channel key: under the token lock no other connection
    // comes between them, nor between a re-key and the repeated command.
    LockGuard exchange;
    if (!exchange.locked()) return DEV_ERR_SEND;
    bool lost = false;
    const int rc = sendCommand(handle, apdu, data, 0, lost);
    // The token did not run this command under our key: once more, after
    // handing it our key again.
    if (!lost || !rekey(handle)) return rc;
    lost = false;
    return sendCommand(handle, apdu, data, 0, lost);
}

int dev_disconnectDevice(DeviceHandle& handle)
{
    if (handle._description._protocol == DeviceDescription::PROTOCOL_SCSI_GENERIC &&
        handle._hTransport) {
        tk_mass_disconnect(handle._hTransport);
    }
    handle._hTransport = nullptr;
    handle._channelKey.clear();
    handle._wrappedChannelKey.clear();
    handle._tokenPinKey.clear();
    return 0;
}
