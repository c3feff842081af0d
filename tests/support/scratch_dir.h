// SPDX-License-Identifier: Apache-2.0
// Test helper: a private scratch folder under /tmp, removed with everything
// in it when the object goes. Fixed file names in /tmp itself would be
// shared with every other run on the machine and left behind. Header-only.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tok-test.XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    /// The folder; empty when it could not be made.
    const std::string& path() const { return path_; }
    /// A path for NAME inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
