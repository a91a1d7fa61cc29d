/*
 * Checks how long window handles are valid and what goes with them. A handle knows its parent
 * while its window lives and answers nothing afterwards; destroying a window takes everything
 * below it along, and spares parent and siblings. Windows a test has already destroyed are
 * destroyed again by ScopedWindow, which then merely gets false.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/platform/window/scoped_window.h"

namespace {

TEST(SystemWindows, HandlesAreNewEveryTimeAndKnowTheirParent)
{
    // Lives across the rounds, so a handle given out again after its window was destroyed is
    // noticed.
    std::set<HWND> seen;
    for (int round = 0; round < 3; ++round) {
        ScopedWindow top;
        ScopedWindow child(top.handle);
        for (HWND window : {top.handle, child.handle}) {
            EXPECT_NE(window, 0u);
            // Below 2^31, so a handle stays positive in a signed 32-bit integer.
            EXPECT_LT(window, HWND{1} << 31);
            EXPECT_TRUE(IsWindow(window));
            EXPECT_TRUE(seen.insert(window).second) << "handle reused: " << window;
        }
        EXPECT_EQ(GetParent(top.handle), 0u);
        EXPECT_EQ(GetParent(child.handle), top.handle);
    }
    for (HWND gone : seen) {
        EXPECT_FALSE(IsWindow(gone));
        EXPECT_EQ(GetParent(gone), 0u);
    }
    EXPECT_FALSE(IsWindow(0));
    const HWND orphan = CreateSystemWindow(*seen.rbegin());  // the parent is gone
    EXPECT_EQ(orphan, 0u);
}

TEST(SystemWindows, DestroyingAWindowTakesItsChildrenAndTheirPropertiesAlong)
{
    ScopedWindow top;
    ScopedWindow child(top.handle);
    ScopedWindow grandchild(child.handle);
    ScopedWindow sibling(top.handle);
    // Each window stores its own handle, so a mix-up between windows would show.
    for (HWND window : {top.handle, child.handle, grandchild.handle, sibling.handle})
        ASSERT_TRUE(SetPropW(window, u"Owner", Data(window)));

    EXPECT_TRUE(DestroyWindow(child.handle));
    for (HWND gone : {child.handle, grandchild.handle}) {
        EXPECT_FALSE(IsWindow(gone));
        EXPECT_EQ(GetPropW(gone, u"Owner"), nullptr);
        EXPECT_FALSE(SetPropW(gone, u"Owner", Data(1)));
        EXPECT_FALSE(DestroyWindow(gone));
    }
    for (HWND kept : {top.handle, sibling.handle}) {
        EXPECT_TRUE(IsWindow(kept));
        EXPECT_EQ(GetPropW(kept, u"Owner"), Data(kept));
    }

    EXPECT_TRUE(DestroyWindow(top.handle));
    EXPECT_FALSE(IsWindow(sibling.handle));
    EXPECT_EQ(GetPropW(sibling.handle, u"Owner"), nullptr);
}

}  // namespace
