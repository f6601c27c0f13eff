/*
 * Tests for the per-thread error text. Each test runs on a fresh std::thread, so it starts with no
 * slot of its own. GetThreadErrorInfo hands out a slot from a fixed pool of ErrorInfoSlots, and
 * that slot goes back to the pool when the thread ends; YOK::ErrorSlotsInUse counts the slots in
 * use. ErrorRaise writes "<error text> -> <formatted details>" into the calling thread's slot, and
 * ErrorGetLast reads it back. ErrorReport turns that text into a source-located line in
 * g_error_buf. A separate case checks how the source root is cut from an executable path.
 */
#include "crError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace crErrorTests
{

const char* const ErrTest = "Test Error";

TEST(ErrorBuffer, ThreadWithoutFailureReadsNullAndFailuresReplaceEachOther)
{
    std::thread([] {
        // No slot has been claimed or written on this new thread yet, so the read gives a null
        // pointer rather than an empty string.
        EXPECT_EQ(ErrorGetLast(), nullptr);
        // ErrorRaise hands back the error it was given, so a caller can return the raise directly.
        EXPECT_EQ(ErrorRaise(ErrTest, "Erorr creating key %s", "Software"), ErrTest);
        EXPECT_STREQ(ErrorGetLast(), "Test Error -> Erorr creating key Software");
        // A later success leaves the text; a second failure replaces it entirely.
        EXPECT_STREQ(ErrorGetLast(), "Test Error -> Erorr creating key Software");
        ErrorRaise(ErrTest, "%d", 7);
        EXPECT_STREQ(ErrorGetLast(), "Test Error -> 7");
        // Repeated calls on one thread reach a slot with the same thread field.
        EXPECT_EQ(GetThreadErrorInfo()->thread, GetThreadErrorInfo()->thread);
    }).join();
}

TEST(ErrorBuffer, LongDetailsAreCutAtTheEndOfTheSlot)
{
    std::thread([] {
        const std::string details(5000, 'x');
        ErrorRaise(ErrTest, "%s", details.c_str());
        const char* text = ErrorGetLast();
        ASSERT_NE(text, nullptr);
        // A 14-character prefix plus 5,000 details does not fit, so the text is cut to 2,047
        // characters and the slot's last byte holds the terminator.
        EXPECT_EQ(std::strlen(text), 2047u);
        EXPECT_EQ(std::string(text, 14), "Test Error -> ");
    }).join();
}

TEST(ErrorBuffer, DetailsThatFillTheSlotExactlyAreTerminated)
{
    std::thread([] {
        ErrorInfo* info = GetThreadErrorInfo();
        ASSERT_NE(info, nullptr);
        // "Invalid Format -> " leaves 2,030 characters; the slot's last byte must still end the text.
        std::memset(info->text, 'y', sizeof(info->text));
        // 18 prefix characters plus 2,030 gives 2,048, one more than fits, so one 'x' is dropped
        // and 2,029 remain.
        const std::string details(2030, 'x');
        ErrorRaise(ErrInvalidFormat, "%s", details.c_str());
        const char* text = ErrorGetLast();
        ASSERT_EQ(text, info->text);
        EXPECT_EQ(text[sizeof(info->text) - 1], 0);
        // strnlen is bounded by the slot so the length check cannot run past the buffer.
        const size_t length = strnlen(text, sizeof(info->text));
        EXPECT_EQ(length, sizeof(info->text) - 1);
        EXPECT_EQ(std::string(text, 18), "Invalid Format -> ");
        EXPECT_EQ(std::string(text + 18, length - 18), std::string(2029, 'x'));
    }).join();
}

TEST(ErrorBuffer, SlotsAreNeverSharedAndComeBackWhenThreadsEnd)
{
    // A baseline, because slots already held when the test starts are not available to the threads
    // below.
    const uint32_t before = YOK::ErrorSlotsInUse();
    // More threads than slots, all alive at once: each slot has one owner, the rest get none.
    constexpr int kThreads = 40;
    // Every thread holds its slot until all have reported ready. If one ended early, its slot
    // would return to the pool and a later thread could reuse it, spoiling the distinct count.
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    std::vector<ErrorInfo*> slots(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            slots[i] = GetThreadErrorInfo();
            if (slots[i] != nullptr)
                ErrorRaise(ErrTest, "%d", i);
            ++ready;
            while (!release)
                std::this_thread::yield();
            if (slots[i] != nullptr)
                EXPECT_EQ(std::string(ErrorGetLast()), "Test Error -> " + std::to_string(i));
            else
                EXPECT_EQ(ErrorGetLast(), nullptr);
        });
    // The main thread waits until every worker has stored its slot pointer before counting.
    while (ready < kThreads)
        std::this_thread::yield();
    std::set<ErrorInfo*> distinct;
    int without = 0;
    for (ErrorInfo* s : slots)
        s != nullptr ? void(distinct.insert(s)) : void(++without);
    // Every thread either got a slot of its own or none. The owners are exactly the slots that
    // were free at the start.
    EXPECT_EQ(distinct.size() + size_t(without), size_t(kThreads));
    EXPECT_EQ(distinct.size(), size_t(ErrorInfoSlots - before));
    release = true;
    for (auto& t : threads)
        t.join();
    // After all joins, every slot taken above has come back.
    EXPECT_EQ(YOK::ErrorSlotsInUse(), before);
    // A later thread gets a recycled slot with no old text in it.
    std::thread([] {
        // Claiming the slot first makes the read give an empty string instead of the null seen on
        // a thread that never claimed one.
        ASSERT_NE(GetThreadErrorInfo(), nullptr);
        EXPECT_STREQ(ErrorGetLast(), "");
    }).join();
}

TEST(ErrorBuffer, SourceRootComesFromTheExecutablePath)
{
    // The root is what remains after the file name and two more folders are dropped.
    // "X:\Proj\Game\Bin\game.exe" loses "game.exe", "Bin" and "Game". Paths too short for that,
    // including the empty one, fall back to "..\".
    const struct
    {
        const char* path;
        const char* root;
    } cases[] = {
        {"X:\\Proj\\Game\\Bin\\game.exe", "X:\\Proj"},
        {"X:\\Proj\\game.exe", "..\\"},
        {"Bin\\game.exe", "..\\"},
        {"", "..\\"},
    };
    for (const auto& c : cases)
    {
        char root[1024];
        YOK::ErrorSourceRootFromPath(c.path, root, sizeof(root));
        EXPECT_STREQ(root, c.root) << c.path;
    }
}

TEST(ErrorBuffer, ReportWritesTheDiagnosticLine)
{
    std::thread([] {
        ErrorRaise(ErrTest, "%s", "detail");
        // The expected line shows the leading ".." of the file path replaced by g_error_SRCPath,
        // followed by "(line) :[ERROR] ", the slot text and a newline.
        ErrorReport("..\\Src\\file.cpp", 12);
        EXPECT_EQ(std::string(g_error_buf), std::string(g_error_SRCPath) + "\\Src\\file.cpp(12) :[ERROR] Test Error -> detail\n");
        EXPECT_EQ(g_error_uLine, 12u);
    }).join();
}

} // namespace crErrorTests
