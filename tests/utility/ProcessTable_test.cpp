// SPDX-License-Identifier: Apache-2.0
// Utility layer: the process table, read with plain system calls. A fake
// table in a scratch folder holds the entries that must be passed over;
// the real one must show this very process.
#include "utility/base/ProcessTable.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ProcessTable, ReadsSmallFilesAndReportsWhatCannotBeRead)
{
    testsupport::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir.file("comm"), "tokprompt\n");
    char buf[64];
    ASSERT_EQ(tok::readSmallFile(dir.file("comm").c_str(), buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "tokprompt\n");
    ASSERT_EQ(tok::readSmallFile(dir.file("comm").c_str(), buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "tok");
    EXPECT_EQ(tok::readSmallFile(dir.file("missing").c_str(), buf, sizeof buf), -1);
    // Opens, then the read fails: where a file stream throws inside itself.
    EXPECT_EQ(tok::readSmallFile(dir.path().c_str(), buf, sizeof buf), -1);
}

TEST(ProcessTable, VisitsOnlyReadableProcessEntries)
{
    testsupport::ScratchDir table;
    ASSERT_FALSE(table.path().empty());
    auto process = [&](const std::string& entry) {
        fs::create_directories(table.file(entry));
        return table.file(entry) + "/";
    };
    writeFile(process("self") + "comm", "self\n");  // not a process id
    writeFile(process("0") + "comm", "zero\n");     // no process has id 0
    writeFile(process("41") + "comm", "alpha\n");
    fs::create_directories(process("42") + "comm");  // unreadable name
    process("43");                                  // no name at all
    writeFile(process("44") + "comm", "beta");       // no line end
    writeFile(process("45") + "comm", "gamma\n");
    writeFile(process("45") + "cmdline", std::string("/opt/x/gamma-program\0--flag\0", 28));

    std::vector<std::pair<pid_t, std::string>> seen;
    tok::forEachOwnProcess(table.path().c_str(), [&](const tok::OwnProcess& p) {
        seen.emplace_back(p.pid, p.name);
        EXPECT_EQ(p.dir, table.file(std::to_string(p.pid)));
        if (p.pid == 45) {
            EXPECT_EQ(tok::programName(p), "gamma-program");
        } else {
            EXPECT_EQ(tok::programName(p), "");  // no cmdline
        }
        return true;
    });
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<pid_t, std::string>> expected = {
        {41, "alpha"}, {44, "beta"}, {45, "gamma"}};
    EXPECT_EQ(seen, expected);

    int visits = 0;
    tok::forEachOwnProcess(table.path().c_str(), [&](const tok::OwnProcess&) {
        ++visits;
        return false;
    });
    EXPECT_EQ(visits, 1);
    tok::forEachOwnProcess(table.file("missing").c_str(), [&](const tok::OwnProcess&) {
        ADD_FAILURE() << "a table that does not exist has no processes";
        return true;
    });
}

TEST(ProcessTable, ShowsThisProcess)
{
    std::string ownName;
    std::getline(std::ifstream("/proc/self/comm"), ownName);
    ASSERT_FALSE(ownName.empty());
    bool found = false;
    tok::forEachOwnProcess("/proc", [&](const tok::OwnProcess& p) {
        if (p.pid != ::getpid()) return true;
        found = true;
        EXPECT_EQ(p.name, ownName);
        // The kernel's name is the first 15 characters of the program's.
        EXPECT_EQ(tok::programName(p).substr(0, 15), ownName);
        return false;
    });
    EXPECT_TRUE(found);
}

}  // namespace
