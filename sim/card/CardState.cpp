// SPDX-License-Identifier: Apache-2.0
// Emulated token: the card's lasting state as a small text file of
// "name value" lines, so a launcher can keep a token between runs. The
// channel key and the security state are not kept: they die with the power.
#include "sim/card/Card.h"

#include <fstream>
#include <sstream>

namespace tokemu {

namespace {

// Writes and reads the card's lasting state as text lines whose first word names the item, with
// values in hex or decimal. save writes both RSA keys, both PINs, the tries, the default-PIN flag,
// the serial and every file, slot and secret. load reads lines in any order, ignores unknown
// names, keeps current values for items the file lacks, and fails on the first bad key or hex
// value. After a full read, load calls signModulus and then powerCycle.
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string bytesText(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

bool Card::loadSlot(std::istream& in)
{
    // Reads id, algorithm, kind and hex from the rest of a slot line. Kind none keeps an empty
    // slot with its algorithm, while sm2 or rsa must produce a usable key.
    unsigned id = 0, alg = 0;
    std::string kind, hex;
    Bytes b;
    in >> id >> alg >> kind >> hex;
    if (!fromHex(hex, b)) return false;
    KeySlot s;
    s.alg = static_cast<std::uint8_t>(alg);
    if (kind == "sm2") s.sm2 = Sm2Key::fromPrivate(b);
    if (kind == "rsa") s.rsa = RsaKey::fromDer(b);
    if (kind != "none" && !s.present()) return false;
    slots_[static_cast<std::uint8_t>(id)] = std::move(s);
    return true;
}

bool Card::save(const std::string& path) const
{
    std::ofstream out(path, std::ios::trunc);
    if (!out) return false;
    out << "channel_key " << toHex(chanKey_.toDer()) << "\n";
    out << "pin_key " << toHex(pinKey_.toDer()) << "\n";
    out << "user_pin " << toHex(textBytes(userPin_)) << "\n";
    out << "admin_pin " << toHex(textBytes(adminPin_)) << "\n";
    out << "tries " << triesUser_ << " " << triesAdmin_ << "\n";
    out << "default_pin_flag " << (defaultPinFlag_ ? 1 : 0) << "\n";
    out << "serial " << toHex(textBytes(opt_.serial)) << "\n";
    // File ids are written in decimal, so file 0x0A81 appears as 2689 and is read back the same
    // way.
    for (const auto& f : files_) out << "file " << f.first << " " << toHex(f.second) << "\n";
    for (const auto& k : slots_) {
        const KeySlot& s = k.second;
        const char* kind = s.sm2.valid() ? "sm2" : s.rsa.valid() ? "rsa" : "none";
        // An empty slot writes a single zero byte as its key, so the line still carries four
        // values for loadSlot.
        const Bytes key = s.sm2.valid() ? s.sm2.privateScalar() : s.rsa.valid() ? s.rsa.toDer() : Bytes{0};
        out << "slot " << unsigned(k.first) << " " << unsigned(s.alg) << " " << kind << " "
            << toHex(key) << "\n";
    }
    for (const auto& v : secrets_) out << "secret " << unsigned(v.first) << " " << toHex(v.second) << "\n";
    // The result reflects the flush, so a failed write returns false.
    return static_cast<bool>(out.flush());
}

bool Card::load(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name, hex;
        ls >> name;
        Bytes b;
        if (name == "channel_key" || name == "pin_key") {
            ls >> hex;
            RsaKey k = fromHex(hex, b) ? RsaKey::fromDer(b) : RsaKey();
            if (!k.valid()) return false;
            (name == "pin_key" ? pinKey_ : chanKey_) = std::move(k);
        } else if (name == "user_pin" || name == "admin_pin" || name == "serial") {
            ls >> hex;
            if (!fromHex(hex, b)) return false;
            (name == "user_pin" ? userPin_ : name == "admin_pin" ? adminPin_ : opt_.serial) =
                bytesText(b);
        } else if (name == "tries") {
            // Both counts are read as decimal numbers from the same line.
            ls >> triesUser_ >> triesAdmin_;
        } else if (name == "default_pin_flag") {
            // A missing value leaves v at 1, which sets the flag.
            int v = 1;
            ls >> v;
            defaultPinFlag_ = v != 0;
        } else if (name == "file") {
            unsigned fid = 0;
            ls >> fid >> hex;
            if (!fromHex(hex, b)) return false;
            // A stored file replaces the current one, its size included.
            files_[static_cast<std::uint16_t>(fid)] = b;
        } else if (name == "slot" && !loadSlot(ls)) {
            return false;
        } else if (name == "secret") {
            unsigned id = 0;
            ls >> id >> hex;
            if (!fromHex(hex, b)) return false;
            // Maps are added to and never cleared, so slots and secrets absent from the file stay
            // as they were.
            secrets_[static_cast<std::uint8_t>(id)] = b;
        }
    }
    signModulus();
    powerCycle();
    return true;
}

}  // namespace tokemu
