#include "platform/com/thread_storage.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadStorage, KeepsOneValuePerThread)
{
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    EXPECT_NE(slot, 0u);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    int mine = 1;
    int theirs = 2;
    EXPECT_TRUE(TlsSetValue(slot, &mine));

    void* seenBeforeSet = &mine;
    void* seenAfterSet = nullptr;
    std::thread([&] {
        seenBeforeSet = TlsGetValue(slot);
        TlsSetValue(slot, &theirs);
        seenAfterSet = TlsGetValue(slot);
    }).join();
    EXPECT_EQ(seenBeforeSet, nullptr);
    EXPECT_EQ(seenAfterSet, &theirs);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    EXPECT_TRUE(TlsFree(slot));
}

TEST(ThreadStorage, RefusesIndexesNotAllocated)
{
    const DWORD slot = TlsAlloc();
    int value = 0;
    TlsSetValue(slot, &value);
    ASSERT_TRUE(TlsFree(slot));
    EXPECT_FALSE(TlsFree(slot));
    EXPECT_FALSE(TlsSetValue(slot, &value));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    for (DWORD index : {0u, TLS_OUT_OF_INDEXES}) {
        EXPECT_FALSE(TlsSetValue(index, &value));
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_FALSE(TlsFree(index));
    }
    // An index handed out again starts empty, whatever its last owner stored.
    const DWORD again = TlsAlloc();
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

}  // namespace
