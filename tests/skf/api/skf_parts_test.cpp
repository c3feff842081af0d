// SPDX-License-Identifier: Apache-2.0
// SKF library parts without a token: name lists, the comparison of two
// enumerations behind the device-event wait, and the look for our own
// process by name in a process table.
#include "skf/api/skf_devlist.h"
#include "skf/api/skf_sibling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

DeviceDescription at(const char* path)
{
    DeviceDescription d;
    d._path = path;
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

TEST(SkfDeviceLists, NameListsSplitAgain)
{
    EXPECT_EQ(skfapi::buildNameList({}).length(), 0u);
    const ByteArray list = skfapi::buildNameList({at("/dev/sg0"), at("/dev/sg12")});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data()), list.length()),
              std::string("/dev/sg0\0/dev/sg12\0\0", 20));
    std::vector<std::string> names;
    skfapi::getStringList(reinterpret_cast<const char*>(list.data()), list.length(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/sg0", "/dev/sg12"}));
    // A list without its closing zero bytes ends at its size.
    names.clear();
    skfapi::getStringList("/dev/sg3", 8, names);
    EXPECT_EQ(names, std::vector<std::string>{"/dev/sg3"});
}

TEST(SkfDeviceLists, CompareVectorNamesTheFirstChange)
{
    const auto a = at("/dev/sg0"), b = at("/dev/sg1"), c = at("/dev/sg2");
    const struct {
        std::vector<DeviceDescription> now, before;
        int direction;
        const char* changed;
    } cases[] = {
        {{a, b}, {a}, 1, "/dev/sg1"},
        {{a}, {a, b}, -1, "/dev/sg1"},
        {{a, b, c}, {a}, 1, "/dev/sg1"},  // two arrivals: the first in list order
        {{c, a}, {a}, 1, "/dev/sg2"},
        {{a}, {b}, 0, ""},                // same count: no event seen
        {{a, a}, {a}, 1, ""},             // nothing new in the longer list
    };
    for (const auto& t : cases) {
        int direction = 7;
        const DeviceDescription d = skfapi::CompareVector(t.now, t.before, direction);
        EXPECT_EQ(direction, t.direction) << t.changed;
        EXPECT_TRUE(d._path == t.changed) << t.changed;
    }
}

TEST(SkfSibling, OnlyOurOwnProcessesByExactName)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("skf_proc_" + std::to_string(getpid()));
    fs::remove_all(root);
    auto process = [&](const char* pid, const char* comm) {
        fs::create_directories(root / pid);
        std::ofstream(root / pid / "comm") << comm << "\n";
    };
    process("self", "VORNUKEYPopWin");  // not a process id
    process("41", "VORNUKEYPopWin2");
    EXPECT_FALSE(skfapi::ownProcessRuns(skfapi::kSiblingPopupName, root.c_str()));
    process("42", "VORNUKEYPopWin");
    EXPECT_TRUE(skfapi::ownProcessRuns(skfapi::kSiblingPopupName, root.c_str()));
    EXPECT_FALSE(skfapi::ownProcessRuns(skfapi::kSiblingPopupName, "/nonexistent"));
    fs::remove_all(root);
}

}  // namespace
