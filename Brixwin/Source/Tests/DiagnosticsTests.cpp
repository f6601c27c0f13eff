/*
 * Tests the program's diagnostic functions: the vectored exception handler list, stack back
 * traces, and a group of debugging, tool help, device and display entry points that give fixed
 * answers. Each test stands alone. The handlers and CaptureFromHere in the anonymous namespace
 * only supply distinct addresses and a known frame.
 */
#include <windows.h>
#include <d3dkmthk.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// Distinct handlers whose addresses the list test compares.
LONG WINAPI HandlerA(EXCEPTION_POINTERS*)
{
    return 0;
}
LONG WINAPI HandlerB(EXCEPTION_POINTERS*)
{
    return 0;
}
LONG WINAPI HandlerC(EXCEPTION_POINTERS*)
{
    return 0;
}

// The return address of the capture call lies inside this function.
__attribute__((noinline)) WORD CaptureFromHere(DWORD skip, DWORD count, PVOID* frames)
{
    // The first skip frames are dropped before any are stored, at most count are written, and the
    // result is the number written.
    const WORD captured = RtlCaptureStackBackTrace(skip, count, frames, nullptr);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return captured;
}
} // namespace

TEST(ExceptionHandlers, OrderAndRemoval)
{
    PVOID first = AddVectoredExceptionHandler(1, HandlerA);
    // A nonzero first argument puts a handler at the front of the list and zero puts it at the
    // back, so after these three calls the order is third, first, second.
    PVOID second = AddVectoredExceptionHandler(0, HandlerB);
    PVOID third = AddVectoredExceptionHandler(1, HandlerC);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // Front-first: third, first, second; the handle is the address of the entry's handler field.
    EXPECT_EQ(*static_cast<PVECTORED_EXCEPTION_HANDLER*>(third), &HandlerC);
    EXPECT_EQ(*static_cast<PVECTORED_EXCEPTION_HANDLER*>(first), &HandlerA);

    EXPECT_TRUE(RemoveVectoredExceptionHandler(first));
    // A handle that has already been removed is refused.
    EXPECT_FALSE(RemoveVectoredExceptionHandler(first));
    EXPECT_TRUE(RemoveVectoredExceptionHandler(second));
    EXPECT_TRUE(RemoveVectoredExceptionHandler(third));
    // Continue handlers are not kept: adding one gives null.
    EXPECT_EQ(AddVectoredContinueHandler(1, HandlerA), nullptr);
}

TEST(StackBackTrace, FirstAddressLiesInTheCallerAndDeepSkipsCaptureNothing)
{
    PVOID frames[4] = {};
    const WORD count = CaptureFromHere(0, 4, frames);
    ASSERT_GE(count, 1);
    EXPECT_LE(count, 4);
    const auto address = reinterpret_cast<uintptr_t>(frames[0]);
    EXPECT_GT(address, reinterpret_cast<uintptr_t>(&CaptureFromHere));
    // This bound assumes CaptureFromHere's code is shorter than 512 bytes.
    EXPECT_LT(address, reinterpret_cast<uintptr_t>(&CaptureFromHere) + 512);

    // Seeded values show that a capture of nothing, such as one with a skip deeper than the stack,
    // writes nothing.
    PVOID untouched[2] = {reinterpret_cast<PVOID>(1), reinterpret_cast<PVOID>(2)};
    EXPECT_EQ(CaptureFromHere(1000, 2, untouched), 0);
    EXPECT_EQ(untouched[0], reinterpret_cast<PVOID>(1));
    EXPECT_EQ(CaptureFromHere(0xFFFFFFFF, 1, untouched), 0); // must not wrap round to its own frame
    EXPECT_EQ(untouched[0], reinterpret_cast<PVOID>(1));
    EXPECT_EQ(CaptureFromHere(0, 0, untouched), 0);
}

TEST(DiagnosticStubs, FixedAnswersAndTheirLastErrors)
{
    SetLastError(77);
    EXPECT_TRUE(SymInitialize(nullptr, nullptr, TRUE));
    EXPECT_TRUE(SymCleanup(nullptr));
    // SymSetOptions echoes its argument, but SymGetOptions does not report it back.
    EXPECT_EQ(SymSetOptions(0x212u), 0x212u);
    EXPECT_EQ(SymGetOptions(), 0u);
    EXPECT_FALSE(SymFromAddr(nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(MiniDumpWriteDump(nullptr, 0, nullptr, MiniDumpNormal, nullptr, nullptr, nullptr));
    char undecorated[4] = "abc";
    // Undecorating fails and leaves the buffer as it was.
    EXPECT_EQ(UnDecorateSymbolName("?f@@YAXXZ", undecorated, 4, 0), 0u);
    EXPECT_STREQ(undecorated, "abc");
    EXPECT_EQ(SymFunctionTableAccess64(nullptr, 0), nullptr);

    // A caller that only tests for INVALID_HANDLE_VALUE goes on with a null snapshot and finds nothing.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    EXPECT_EQ(snapshot, nullptr);
    MODULEENTRY32 module{};
    // The First calls fail without touching the last error, while the Next calls set
    // ERROR_NO_MORE_FILES.
    EXPECT_FALSE(Module32FirstA(snapshot, &module));
    THREADENTRY32 thread{};
    EXPECT_FALSE(Thread32First(snapshot, &thread));
    EXPECT_EQ(GetLastError(), 77u);
    EXPECT_FALSE(Module32NextA(snapshot, &module));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    SetLastError(77);
    MODULEENTRY32W wideModule{};
    EXPECT_FALSE(Module32NextW(snapshot, &wideModule));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));

    SetLastError(77);
    EXPECT_EQ(RegisterDeviceNotificationW(nullptr, nullptr, 0), nullptr);
    EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
    DWORD session = 5;
    EXPECT_FALSE(ProcessIdToSessionId(0, &session));
    // The session id output is left untouched when the call fails.
    EXPECT_EQ(session, 5u);
    EXPECT_EQ(D3DKMTEscape(nullptr), NTSTATUS(0xFFFFFFFF));
    // None of the device, session and escape calls changed the last error from 77.
    EXPECT_EQ(GetLastError(), 77u);
}

TEST(DiagnosticStubs, OpenAdapterClearsTheSixteenBytesAfterTheDeviceContext)
{
    D3DKMT_OPENADAPTERFROMHDC open;
    // Filling with 0xAB shows which bytes the call clears.
    std::memset(&open, 0xAB, sizeof open);
    const HDC dc = open.hDc;
    EXPECT_EQ(D3DKMTOpenAdapterFromHdc(&open), STATUS_SUCCESS);
    EXPECT_EQ(open.hDc, dc);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&open) + sizeof(HDC);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST(DiagnosticStubs, ImageNtHeaderFollowsTheDosHeader)
{
    alignas(8) uint8_t image[0x100] = {};
    const uint32_t offset = 0x80;
    // Offset 0x3C of the DOS header holds the file offset of the NT headers, here 0x80.
    std::memcpy(image + 0x3C, &offset, sizeof offset);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ImageNtHeader(image)), image + 0x80);
}
