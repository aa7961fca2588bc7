// The tool's stages that clean up on an interrupt, one inside another, over
// the scripted platform: the interrupts are caught once, until the outermost
// stage ends, and an interrupt runs every open stage's cleanup.
#include "tool/base/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <string>

#include "fake/fake_platform.h"

namespace sovrelin::tool {
namespace {

std::string CleanupsRun;

TEST(InterruptCleanupTest, AStageInsideAnotherLeavesTheOuterCatchingInterrupts)
{
    fake::Reset();
    CleanupsRun.clear();
    {
        const InterruptCleanup outer([] { CleanupsRun += "outer "; });
        {
            const InterruptCleanup inner([] { CleanupsRun += "inner "; });
            ASSERT_NE(fake::TheWorld().InterruptCleanup, nullptr);
        }
        EXPECT_EQ(CleanupsRun, "inner ");
        // The catch is still the outer stage's, made once.
        ASSERT_NE(fake::TheWorld().InterruptCleanup, nullptr);
        EXPECT_EQ(fake::TheWorld().InterruptCatches, 1);
        fake::TheWorld().InterruptCleanup();
        EXPECT_EQ(CleanupsRun, "inner outer ");
    }
    EXPECT_EQ(fake::TheWorld().InterruptCleanup, nullptr);
    EXPECT_EQ(CleanupsRun, "inner outer ");
}

TEST(InterruptCleanupTest, AnInterruptRunsTheInnerStagesCleanupFirst)
{
    fake::Reset();
    CleanupsRun.clear();
    const InterruptCleanup outer([] { CleanupsRun += "outer "; });
    const InterruptCleanup inner([] { CleanupsRun += "inner "; });
    fake::TheWorld().InterruptCleanup();
    EXPECT_EQ(CleanupsRun, "inner outer ");
}

}  // namespace
}  // namespace sovrelin::tool
