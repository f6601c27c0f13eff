/*
 * Checks the Granny file-reader callbacks over memory blocks. A reader set up with
 * Granny_SetupFileReader reads through Granny_ReadCallback, which returns the bytes actually
 * copied. The block is tied to the thread that set it up, so another thread reads nothing, and
 * closing ends all reads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "blkMemBlock.h"
#include "qvGrannyCallbacks.h"

namespace qvGrannyCallbacksTests
{

TEST(GrannyCallbacks, ReadsReportTheBytesActuallyRead)
{
    const char text[] = "0123456789";
    granny_file_reader reader{};
    QV::Granny_SetupFileReader(YOK::CreateStaticMemBlock(text, 10), reader);
    ASSERT_NE(reader.ReadAtMostCallback, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(reader.ReadAtMostCallback(&reader, 2, 3, buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    // Offset 8 of a 10-byte block leaves 2 bytes; offset 10 or a negative offset gives 0.
    EXPECT_EQ(QV::Granny_ReadCallback(&reader, 8, 6, buffer), 2); // at most what is there
    EXPECT_EQ(QV::Granny_ReadCallback(&reader, 10, 1, buffer), 0);
    EXPECT_EQ(QV::Granny_ReadCallback(&reader, -1, 4, buffer), 0);

    // Another thread has no block of its own.
    int other = -1;
    std::thread([&] { other = QV::Granny_ReadCallback(&reader, 0, 4, buffer); }).join();
    EXPECT_EQ(other, 0);

    reader.CloseFileReaderCallback(&reader);
    EXPECT_EQ(QV::Granny_ReadCallback(&reader, 0, 4, buffer), 0);
}

TEST(GrannyCallbacks, EachThreadReadsItsOwnBlock)
{
    const char a[] = "aaaa", b[] = "bbbb";
    auto run = [](const char* data, char& seen) {
        granny_file_reader reader{};
        QV::Granny_SetupFileReader(YOK::CreateStaticMemBlock(data, 4), reader);
        char c = 0;
        // Two hundred single-byte reads per thread; a block shared between the threads would let
        // one see the other's letter.
        for (int i = 0; i < 200; ++i)
            if (QV::Granny_ReadCallback(&reader, i % 4, 1, &c) == 1)
                seen = c;
        QV::Granny_CloseCallback(&reader);
    };
    char seenA = 0, seenB = 0;
    std::thread first(run, a, std::ref(seenA));
    std::thread second(run, b, std::ref(seenB));
    first.join();
    second.join();
    EXPECT_EQ(seenA, 'a');
    EXPECT_EQ(seenB, 'b');
}

} // namespace qvGrannyCallbacksTests
