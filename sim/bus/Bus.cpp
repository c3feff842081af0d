// SPDX-License-Identifier: Apache-2.0
// Emulated token: the umockdev testbed with token and decoy records,
// plugging and unplugging, and the test hooks that reach a token's card.
#include "sim/bus/TokenSlot.h"

#include "tok_settings.h"

#include <umockdev.h>

#include <cstdio>

namespace tokemu {

namespace {

// Builds an umockdev testbed holding emulated tokens. Each token is a chain of USB device,
// interface, SCSI device and scsi_generic node, with an ioctl handler made for its slot and
// attached to the node. Plugging adds the records, attaches the handler once, marks the slot
// present, power-cycles its card and sends add events. Removal sends remove events, clears the
// flags and deletes the records. Slot state is changed under the slot's lock, and decoys add
// scsi_generic nodes with no USB parent.
UMockdevTestbed* tb(void* p) { return static_cast<UMockdevTestbed*>(p); }

std::string hex4(unsigned v)
{
    char buf[8];
    // Only the low 16 bits are printed, as four lowercase hex digits, which fit in buf with the
    // NUL.
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

// USB device and configuration descriptors of a mass-storage device (for
// libusb, which reads them from sysfs).
std::string descriptors(unsigned vid, unsigned pid)
{
    const std::string v = hex4(vid), p = hex4(pid);
    // The IDs are byte-swapped into the descriptor: vid 0x1234 becomes "3412", low byte first as
    // USB descriptors store it.
    return "1201000200000040" + v.substr(2) + v.substr(0, 2) + p.substr(2) + p.substr(0, 2) +
           "000101020301"
           "0902200001010080320904000002080650000705810200020007050202000200";
}

void tokenRecords(TokenSlot& s)
{
    const Placement& w = s.where;
    const std::string port = std::to_string(w.port);
    // Host and target numbers are port plus 5, and the USB device number is port plus 1 in three
    // digits; for example, port 2 gives host7, target7:0:0 and devnum 003.
    const std::string host = std::to_string(5 + w.port);
    const std::string sg = "sg" + std::to_string(w.sg);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
    const std::string intf = usb + "/1-" + port + ":1.0";
    const std::string scsi = intf + "/host" + host + "/target" + host + ":0:0/" + host + ":0:0:0";
    const std::string node = scsi + "/scsi_generic/" + sg;
    char devnum[8];
    std::snprintf(devnum, sizeof devnum, "%03u", w.port + 1);
    // The list runs from parent to child: plug sends add events in this order and remove walks it
    // backwards.
    s.syspaths = {usb, intf, scsi, node};
    s.records =
        "P: " + usb + "\nN: bus/usb/001/" + devnum + "\nE: DEVNAME=/dev/bus/usb/001/" + devnum +
        "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" + devnum +
        "\nA: idVendor=" + hex4(w.vid) + "\nA: idProduct=" + hex4(w.pid) +
        "\nA: busnum=1\nA: devnum=" + std::to_string(w.port + 1) +
        "\nA: speed=480\nH: descriptors=" + descriptors(w.vid, w.pid) + "\n\n" +
        "P: " + intf + "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\nA: bInterfaceClass=08\n\n" +
        "P: " + scsi + "\nE: DEVTYPE=scsi_device\nE: SUBSYSTEM=scsi\nA: vendor=EMU\n\n" +
        "P: " + node + "\nN: " + sg + "=00\nE: DEVNAME=/dev/" + sg +
        "\nE: SUBSYSTEM=scsi_generic\nA: dev=21:" + std::to_string(w.sg) + "\n";
    s.devnode = "/dev/" + sg;
}

void report(const char* what, GError* err)
{
    std::fprintf(stderr, "tokemu: %s: %s\n", what, err ? err->message : "failed");
    if (err) g_error_free(err);
}

}  // namespace

Bus::Bus() : testbed_(umockdev_testbed_new()) {}

Bus::~Bus()
{
    if (!testbed_) return;
    for (auto& s : slots_) {
        if (s->handler) {
            // Each attached handler is detached before its reference is dropped, and all of this
            // happens before the testbed is released.
            umockdev_testbed_detach_ioctl(tb(testbed_), s->devnode.c_str(), nullptr);
            g_object_unref(s->handler);
        }
    }
    g_object_unref(testbed_);
}

TokenSlot* Bus::slot(int id) const
{
    return id >= 0 && id < count() ? slots_[static_cast<std::size_t>(id)].get() : nullptr;
}

bool Bus::plug(TokenSlot& s)
{
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(tb(testbed_), s.records.c_str(), &err)) {
        report("device records", err);
        return false;
    }
    // The handler is created and attached only on the first plug; later inserts reuse it, since
    // remove never detaches it.
    if (!s.handler) {
        s.handler = newSgHandler(&s);
        if (!umockdev_testbed_attach_ioctl(tb(testbed_), s.devnode.c_str(),
                                           static_cast<UMockdevIoctlBase*>(s.handler), &err)) {
            report("SG_IO handler", err);
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.present = true;
        // Each plug clears hasLatch and power-cycles the card, all under the slot's lock.
        s.hasLatch = false;
        if (s.card) s.card->powerCycle();
    }
    for (const auto& path : s.syspaths) umockdev_testbed_uevent(tb(testbed_), ("/sys" + path).c_str(), "add");
    return true;
}

int Bus::addToken(const Placement& where, const CardOptions& card)
{
    if (!testbed_) return -1;
    auto s = std::make_unique<TokenSlot>();
    s->where = where;
    // Zero IDs take the configured vendor and the first configured product ID.
    if (!s->where.vid) s->where.vid = tok::settings::kVendorId;
    if (!s->where.pid) s->where.pid = tok::settings::kProductIds[0];
    s->card = std::make_unique<Card>(card);
    tokenRecords(*s);
    slots_.push_back(std::move(s));
    // The id is the slot's index; for example, the third token gets 2.
    return plug(*slots_.back()) ? count() - 1 : -1;
}

int Bus::addForeign(const Placement& where)
{
    // A foreign device is an ordinary slot with default card options; only the caller's placement
    // sets it apart.
    return addToken(where);
}

bool Bus::addDecoyNoParent(unsigned sg)
{
    if (!testbed_) return false;
    const std::string name = "sg" + std::to_string(sg);
    // Every decoy uses this same ATA path, so only the sg number tells one from another; decoys
    // get no slot and no handler.
    const std::string path = "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    const std::string rec = "P: " + path + "\nE: DEVTYPE=scsi_device\nE: SUBSYSTEM=scsi\n\nP: " +
                            path + "/scsi_generic/" + name + "\nN: " + name +
                            "=00\nE: DEVNAME=/dev/" + name +
                            "\nE: SUBSYSTEM=scsi_generic\nA: dev=21:" + std::to_string(sg) + "\n";
    GError* err = nullptr;
    const bool ok = umockdev_testbed_add_from_string(tb(testbed_), rec.c_str(), &err);
    if (err) g_error_free(err);
    return ok;
}

bool Bus::remove(int id)
{
    TokenSlot* s = slot(id);
    // Removing an absent slot fails, so remove and insert must alternate.
    if (!s || !present(id)) return false;
    // The remove event goes out while the records still exist, so listeners
    // can still read the device's properties.
    for (auto it = s->syspaths.rbegin(); it != s->syspaths.rend(); ++it) {
        umockdev_testbed_uevent(tb(testbed_), ("/sys" + *it).c_str(), "remove");
    }
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->present = false;
        s->hasLatch = false;
    }
    // Records are removed child first: the node, then the SCSI device, the interface and the USB
    // device.
    for (auto it = s->syspaths.rbegin(); it != s->syspaths.rend(); ++it) {
        umockdev_testbed_remove_device(tb(testbed_), ("/sys" + *it).c_str());
    }
    return true;
}

bool Bus::insert(int id)
{
    TokenSlot* s = slot(id);
    // Inserting a present slot fails; plug re-adds the records that remove deleted.
    return s && !present(id) && plug(*s);
}

bool Bus::present(int id) const
{
    TokenSlot* s = slot(id);
    if (!s) return false;
    std::lock_guard<std::mutex> guard(s->lock);
    return s->present;
}

std::string Bus::devnode(int id) const
{
    TokenSlot* s = slot(id);
    return s ? s->devnode : std::string();
}

void Bus::failNext(int id, Fault kind, Phase phase)
{
    if (TokenSlot* s = slot(id)) {
        std::lock_guard<std::mutex> guard(s->lock);
        s->faults.push_back({kind, phase});
    }
}

void Bus::withCard(int id, const std::function<void(Card&)>& fn)
{
    if (TokenSlot* s = slot(id)) {
        std::lock_guard<std::mutex> guard(s->lock);
        // fn runs while the slot's lock is held, so it must not call Bus methods that lock the
        // same slot.
        if (s->card) fn(*s->card);
    }
}

std::vector<ApduLogEntry> Bus::apduLog(int id)
{
    std::vector<ApduLogEntry> out;
    withCard(id, [&out](Card& c) { out = c.apduLog(); });
    return out;
}

std::vector<Bytes> Bus::violations(int id)
{
    TokenSlot* s = slot(id);
    if (!s) return {};
    std::lock_guard<std::mutex> guard(s->lock);
    return s->violations;
}

}  // namespace tokemu
