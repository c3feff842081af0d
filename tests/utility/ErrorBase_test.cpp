// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "utility/base/ErrorBase.h"

namespace {

// Gives the base a concrete message; the using-declaration keeps ErrorBase's own assignment
// operators visible beside this class's implicit copy assignment, which would otherwise hide them.
class TestError : public ErrorBase {
public:
    using ErrorBase::operator=;
    const char* getErrorMsg() const override { return "test error"; }
};

}  // namespace

TEST(ErrorBase, CodesAndPositions)
{
    TestError e;
    EXPECT_EQ(e.getErrorCode(), 0);
    EXPECT_EQ(e.getErrorLine(), 0);
    EXPECT_STREQ(e.getErrorFile(), "");

    // Goes through the inherited assignment from long, which sets the error code.
    e = 42L;
    EXPECT_EQ(e.getErrorCode(), 42);
    e.setError(7, "file.cpp", 12);  // the base records no position
    EXPECT_EQ(e.getErrorCode(), 42);
    EXPECT_EQ(e.getErrorLine(), 0);

    TestError copy;
    copy = e;
    EXPECT_EQ(copy.getErrorCode(), 42);
    EXPECT_STREQ(copy.getErrorMsg(), "test error");
}
