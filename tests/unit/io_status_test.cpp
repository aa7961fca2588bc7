/*
 * Checks the pending I/O code and its message texts. NoteFailure stores a code in the global
 * IoStatus, and TestStatus later raises it as an IoFailure, so a failure surfaces at the next test
 * and not where it happened.
 */
#include "io/io_status.h"

#include <climits>
#include <gtest/gtest.h>

namespace sovrelin {
namespace {

TEST(StatusTest, RaisesThePendingCodeAndClearsItAtOnce)
{
    IoStatus = 0;
    NoteFailure(5);
    NoteFailure(0);  // a success leaves the pending code alone
    NoteFailure(112);
    try {
        TestStatus();
        FAIL() << "no IoFailure raised";
    } catch (const IoFailure& failure) {
        EXPECT_EQ(failure.Code, 112);  // the last code replaces the earlier ones
        // Already zero inside the handler: the code is cleared before the exception leaves
        // TestStatus, so the second call below finds nothing to raise.
        EXPECT_EQ(IoStatus, 0);
        EXPECT_NE(failure.Address, nullptr);
    }
    EXPECT_NO_THROW(TestStatus());
}

TEST(StatusTest, MessageTextOfEveryCode)
{
    // The whole code selects the text: 0x20000005 ends in 5 but gets the numbered form, not "File
    // access denied".
    const struct {
        int Code;
        const char* Text;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {6, "I/O error 6"},
        {0, "I/O error 0"},
        {104, "I/O error 104"},
        {105, "I/O error 105"},
        {1117, "I/O error 1117"},
        {0x20000005, "I/O error 536870917"},
        {-7, "I/O error -7"},
        {INT_MAX, "I/O error 2147483647"},
        {INT_MIN, "I/O error -2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageTextOf(c.Code).View(), c.Text) << "code " << c.Code;
    }
}

}  // namespace
}  // namespace sovrelin
