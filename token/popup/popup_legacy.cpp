// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: the older plain requests (popup_legacy.h).
#include "token/popup/popup_legacy.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace popup {

namespace {

// FIFO names are resolved relative to the channel directory that openChannelDir opens.
constexpr char kLegacyRequestFifo[] = "vorn_fifow";
constexpr char kLegacyReplyFifo[] = "vorn_fifor";
constexpr int kLegacyReplyCapacity = 256;

void putInt(unsigned char* p, int v)
{
    // Writes little-endian whatever the host byte order; for example 5 gives 05 00 00 00, and -1
    // gives FF FF FF FF.
    const unsigned int u = static_cast<unsigned int>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

/// Reads one reply, waiting at most the configured open wait for it.
int readReply(const PopupConfig& config, int dirFd)
{
    const int fd = openFifo(dirFd, kLegacyReplyFifo, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    unsigned char reply[kLegacyReplyCapacity];
    pollfd p{fd, POLLIN, 0};
    int rc = -1;
    // Success needs a readable reply within openWaitMs and a read of at least one byte; the reply
    // content is discarded.
    if (::poll(&p, 1, config.openWaitMs) > 0 && ::read(fd, reply, sizeof(reply)) > 0) rc = 0;
    ::close(fd);
    return rc;
}

}  // namespace

int legacyRequest(const PopupConfig& config, const int* values, int count, bool waitReply)
{
    const int dirFd = openChannelDir(config.dir, false);
    if (dirFd < 0) return -1;
    const int fd = openFifo(dirFd, kLegacyRequestFifo, O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        ::close(dirFd);
        return -1;
    }
    unsigned char message[8];
    // The message holds at most two values of four bytes each.
    for (int i = 0; i < count && i < 2; ++i) putInt(message + 4 * i, values[i]);
    const ssize_t written = ::write(fd, message, static_cast<size_t>(4 * count));
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    // Success needs the whole message written in a single write; only then is a reply awaited.
    int rc = written == 4 * count ? 0 : -1;
    if (rc == 0 && waitReply) rc = readReply(config, dirFd);
    ::close(dirFd);
    return rc;
}

}  // namespace popup

int showPinRetry(int n)
{
    // Sends the pair {0, n} and always waits for a reply.
    const int values[2] = {0, n};
    return popup::legacyRequest(popup::popupConfig(), values, 2, true);
}

int PressKeyButton(int flag)
{
    // A non-zero flag sends 3 and waits for a reply; a zero flag sends 1 and returns without
    // waiting.
    const int value = flag != 0 ? 3 : 1;
    return popup::legacyRequest(popup::popupConfig(), &value, 1, flag != 0);
}

int TradePressKeyButton(int flag)
{
    // As PressKeyButton, but a zero flag sends 2.
    const int value = flag != 0 ? 3 : 2;
    return popup::legacyRequest(popup::popupConfig(), &value, 1, flag != 0);
}
