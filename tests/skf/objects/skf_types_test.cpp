// SPDX-License-Identifier: Apache-2.0
// SKF types: the C and C++ views of the packed structures agree.
#include <gtest/gtest.h>

#include "skf_types.h"

extern "C" size_t skf_c_devinfo_size(void);
extern "C" size_t skf_c_cipher_header(void);

TEST(SkfTypes, CAndCppLayoutsAgree)
{
    EXPECT_EQ(skf_c_devinfo_size(), sizeof(DEVINFO));
    EXPECT_EQ(skf_c_cipher_header(), static_cast<size_t>(ECCCIPHERBLOB_HEADER_LEN));
    EXPECT_EQ(sizeof(ENVELOPEDKEYBLOB), 208u + sizeof(ECCCIPHERBLOB));
}
