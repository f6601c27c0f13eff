#include "Brix/CBrixVodir.h"

#include <Log/CVodirLog.h>

#include <gtest/gtest.h>

#include <cstdint>

TEST(LogFormatter, LoadingTheLibraryInstallsTheMSVCEngineIntoTheDebugLog)
{
    EXPECT_EQ(Brixwin::gFormatterStatus, kNoErr);
    CVodirLog* log = CVodirLog::GetDebugLog();
    ASSERT_TRUE(log->HasMSVCFormatter());

    // The Microsoft runtime's rules: "l" is 32 bits, "I64" a size prefix, %p sixteen upper-case digits.
    char buffer[64] = {};
    const int64_t length = log->FormatMSVC(buffer, sizeof buffer, NStringEncoding::UTF8, "%I64d|%lx|%p",
                                           int64_t(1) << 40, uint64_t(0x1234567890), reinterpret_cast<void*>(0xABC));
    EXPECT_STREQ(buffer, "1099511627776|34567890|0000000000000ABC");
    EXPECT_EQ(length, int64_t(strlen(buffer)));
    // %n is refused.
    int count = 0;
    EXPECT_EQ(log->FormatMSVC(buffer, sizeof buffer, NStringEncoding::UTF8, "a%n", &count), -1);

    Brixwin::InstallLogFormatter();
    EXPECT_EQ(Brixwin::gFormatterStatus, kNoErr);
}
