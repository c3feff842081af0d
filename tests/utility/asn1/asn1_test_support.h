// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the ASN.1 tests: fixture files, hex, and running the
// openssl command line as the reference.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "utility/bytes/ByteArray.h"

namespace asn1test {

inline std::string dataPath(const std::string& name) { return std::string(ASN1_DATA_DIR) + "/" + name; }

inline ByteArray readFixture(const std::string& name)
{
    std::ifstream in(dataPath(name), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ByteArray(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

inline ByteArray hex(const char* text) { return ByteArray(text).stringToByte(); }

inline std::string toHex(const ByteArray& b)
{
    ByteArray h = b.byteToString().toUpper();
    return std::string(reinterpret_cast<const char*>(h.data()), h.length());
}

inline std::string str(const ByteArray& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

/// Writes the bytes to NAME in the scratch folder; the file's path.
inline std::string writeScratch(const testsupport::ScratchDir& dir, const std::string& name,
                                const ByteArray& bytes)
{
    const std::string path = dir.file(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.length(), f);
        std::fclose(f);
    }
    return path;
}

/// Standard output of a shell command (the openssl CLI as reference).
inline std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

/// Binary output of a shell command.
inline ByteArray runBytes(const std::string& command)
{
    const std::string out = run(command);
    return ByteArray(reinterpret_cast<const unsigned char*>(out.data()),
                     static_cast<unsigned int>(out.size()));
}

}  // namespace asn1test
