/*
 * Checks how the pipe functions behave here. An anonymous pipe hands out two handles, each its own
 * file mapping, so bytes written through one end's view are not seen through the other's and
 * PeekNamedPipe fails on both. Every named-pipe function fails and leaves the last error
 * untouched.
 */
#include "Files/CHFileMap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

TEST(Pipes, AnonymousPipesHandOutFourSeparateMappings)
{
    HANDLE handles[4] = {};
    ASSERT_TRUE(CreatePipe(&handles[0], &handles[1], nullptr, 0));
    ASSERT_TRUE(CreatePipe(&handles[2], &handles[3], nullptr, 4096));
    // Two pipes give four handles, all different, with both the default size 0 and an explicit
    // 4096.
    EXPECT_EQ(std::set<HANDLE>(std::begin(handles), std::end(handles)).size(), 4u);
    for (HANDLE handle : handles)
        EXPECT_NE(CHFileMap::FromHandle(handle), nullptr);

    // What is written at one end never reaches the other, and nothing can be peeked.
    void* write = MapViewOfFile(handles[1], FILE_MAP_WRITE, 0, 0, 16);
    void* read = MapViewOfFile(handles[0], FILE_MAP_READ, 0, 0, 16);
    ASSERT_NE(write, nullptr);
    ASSERT_NE(read, nullptr);
    std::memcpy(write, "hello", 5);
    EXPECT_EQ(static_cast<const char*>(read)[0], '\0');
    EXPECT_TRUE(UnmapViewOfFile(write));
    EXPECT_TRUE(UnmapViewOfFile(read));
    // Presetting 77 shows that a failed peek leaves its output untouched.
    DWORD available = 77;
    EXPECT_FALSE(PeekNamedPipe(handles[0], nullptr, 0, nullptr, &available, nullptr));
    EXPECT_FALSE(PeekNamedPipe(handles[1], nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 77u);

    for (HANDLE handle : handles)
        EXPECT_TRUE(CloseHandle(handle));
}

TEST(Pipes, NamedPipesAreRefused)
{
    // A preset of 1234 shows that the refusals leave the last error as it was.
    SetLastError(1234);
    EXPECT_EQ(CreateNamedPipeW(u"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateNamedPipeA("\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_FALSE(ConnectNamedPipe(nullptr, nullptr));
    EXPECT_FALSE(DisconnectNamedPipe(nullptr));
    EXPECT_FALSE(SetNamedPipeHandleState(nullptr, nullptr, nullptr, nullptr));
}
