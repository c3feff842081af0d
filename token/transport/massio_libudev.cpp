// SPDX-License-Identifier: Apache-2.0
// Token layer: discovery through libudev and the SG_IO exchange.
#include "token/transport/massio_libudev.h"

#include "tok_settings.h"

#include <libudev.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const unsigned char tk_cdb_w[6] = {0xFF, 0x01, 0x00, 0x00, 0x01, 0x01};
const unsigned char tk_cdb_r[6] = {0xFF, 0x02, 0x00, 0x00, 0x01, 0x01};
constexpr unsigned char tk_cdb_len = 6;

// One open token: its descriptor and the request header it reuses.
struct MassConnection {
    int fd;
    sg_io_hdr_t hdr;
};

bool isTokenParent(udev_device* usb)
{
    const char* vid = udev_device_get_sysattr_value(usb, "idVendor");
    const char* pid = udev_device_get_sysattr_value(usb, "idProduct");
    if (!vid || !pid) return false;
    if (atoiHex(vid) != tok::settings::kVendorId) return false;
    const unsigned short product = atoiHex(pid);
    for (unsigned id : tok::settings::kProductIds) {
        if (product == id) return true;
    }
    return false;
}

// Appends one node path when it fits with its NUL and the list's final NUL.
void appendPath(char* list, int cap, int& pos, int& count, const char* node)
{
    const std::size_t n = std::strlen(node);
    if (n + 2 > static_cast<std::size_t>(cap - pos)) return;
    std::memcpy(list + pos, node, n + 1);
    pos += static_cast<int>(n) + 1;
    ++count;
}

void scan(udev* ctx, char* list, int cap, int& pos, int& count)
{
    udev_enumerate* en = udev_enumerate_new(ctx);
    if (!en) return;
    udev_enumerate_add_match_subsystem(en, "scsi_generic");
    udev_enumerate_scan_devices(en);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(entry));
        if (!dev) continue;
        const char* node = udev_device_get_devnode(dev);
        // The parent belongs to dev and is released with it.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        if (node && usb && isTokenParent(usb)) appendPath(list, cap, pos, count, node);
        udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
}

// One SG_IO request; true only when the driver reports complete success.
bool issue(MassConnection& c, const unsigned char* cdb, int direction, unsigned char* data,
           unsigned len)
{
    sg_io_hdr_t& h = c.hdr;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.cmd_len = tk_cdb_len;
    h.cmdp = const_cast<unsigned char*>(cdb);
    h.dxfer_direction = direction;
    h.dxferp = data;
    h.dxfer_len = len;
    h.flags = 2;
    if (ioctl(c.fd, SG_IO, &h) < 0) return false;
    return (h.info & SG_INFO_OK_MASK) == SG_INFO_OK && h.status == 0 && h.host_status == 0 &&
           h.driver_status == 0;
}

}  // namespace

int charTohex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

unsigned short atoiHex(const char* text)
{
    unsigned value = 0;
    bool ended = !text;
    for (int i = 0; i < 4; ++i) {
        ended = ended || text[i] == '\0';
        value = (value << 4) | static_cast<unsigned>(ended ? 0 : charTohex(text[i]));
    }
    return static_cast<unsigned short>(value);
}

int tk_mass_enumdevice(char* list, int* len, int* count)
{
    if (!list || !len || !count || *len < 1) return -1;
    const int cap = *len;
    std::memset(list, 0, static_cast<std::size_t>(cap));
    *count = 0;
    // The host's environment is left alone: writing it can free the array
    // another host thread is reading at that moment.
    udev* ctx = udev_new();
    if (!ctx) return 0;
    int pos = 0;
    scan(ctx, list, cap, pos, *count);
    udev_unref(ctx);
    list[pos] = '\0';
    *len = pos;
    return 0;
}

int tk_mass_connect(const char* path, void** handle)
{
    if (!path || !handle) return -1;
    // Descriptor 0 is as good as any other; only a failed open is refused.
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    auto* c = new MassConnection();
    c->fd = fd;
    *handle = c;
    return 0;
}

int tk_mass_sendcmd(void* handle, const unsigned char* apdu, unsigned apduLen,
                    unsigned char* answer, unsigned* answerLen)
{
    auto* c = static_cast<MassConnection*>(handle);
    if (!c || !apdu || apduLen == 0 || !answer || !answerLen) return -1;
    if (!issue(*c, tk_cdb_w, SG_DXFER_TO_DEV, const_cast<unsigned char*>(apdu), apduLen)) {
        return -1;
    }
    const unsigned requested = *answerLen;
    if (!issue(*c, tk_cdb_r, SG_DXFER_FROM_DEV, answer, requested)) return -2;
    // A residual count outside the request would make a length out of nothing.
    const int resid = c->hdr.resid;
    const unsigned missing = resid < 0 ? 0u
                             : static_cast<unsigned>(resid) > requested ? requested
                                                                       : static_cast<unsigned>(resid);
    *answerLen = requested - missing;
    return 0;
}

int tk_mass_disconnect(void* handle)
{
    auto* c = static_cast<MassConnection*>(handle);
    if (!c) return 0;
    close(c->fd);
    std::memset(&c->hdr, 0, sizeof c->hdr);
    delete c;
    return 0;
}
