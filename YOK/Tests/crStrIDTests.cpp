#include "crDebug.h"
#include "crStrID.h"

#include "YOKFileFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace crStrIDTests
{

TEST(StringIds, EqualTextsShareOnePointer)
{
    std::string a = "Entity";
    std::string b = "Entity";
    const YOK::StrID first(a.c_str());
    const YOK::StrID second(b.c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.c_str(), second.c_str());
    EXPECT_NE(static_cast<const char*>(first), a.c_str()); // the caller's text is not kept
    EXPECT_NE(YOK::StrID("entity"), first);

    EXPECT_EQ(YOK::StrID(), YOK::StrID::empty);
    EXPECT_STREQ(YOK::StrID(), "");
    EXPECT_EQ(YOK::StrID(""), YOK::StrID::empty);
    EXPECT_STREQ(YOK::StrID::null, "___null_string___");

    std::map<YOK::StrID, int, YOK::TStrIDLess> sorted{{"b", 2}, {"a", 1}, {"c", 3}};
    EXPECT_STREQ(sorted.begin()->first, "a");
    EXPECT_EQ(std::hash<YOK::StrID>()(first), std::hash<const char*>()(first.c_str()));
}

TEST(StringIds, ConcurrentInterningGivesOnePointerPerName)
{
    constexpr int kThreads = 8;
    constexpr int kNames = 500;
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            // Each thread walks the names in its own order so that first insertions race.
            for (int k = 0; k < kNames; ++k)
            {
                const int i = (k * 7 + t * 61) % kNames;
                const std::string name = "crStrIDTests concurrent " + std::to_string(i);
                seen[size_t(t)][size_t(i)] = YOK::StrID(name.c_str());
            }
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kNames; ++i)
    {
        const std::string name = "crStrIDTests concurrent " + std::to_string(i);
        const char* expected = YOK::StrID(name.c_str());
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[size_t(t)][size_t(i)], expected) << name;
    }
}

// Starts from an empty table, interns the predefined texts and three more, and checks what Done reports.
// The log goes to "logs\\" below the emulated current directory, whose host folder is currentHost.
[[noreturn]] void DoneFromAnEmptyTable(const std::string& currentHost)
{
    YOK::StrID::Done();
    YOK::Debug::Init("logs\\", "", "");
    YOK::StrID("___null_string___");
    YOK::StrID("");
    YOK::StrID(std::string(10, 'a').c_str());
    YOK::StrID(std::string(20, 'b').c_str());
    YOK::StrID(std::string(2000, 'c').c_str());
    YOK::StrID::Done();
    size_t count = 1;
    size_t bytes = 1;
    YOK::StrID::GetStatistics(count, bytes);
    std::string logfile = currentHost + "/" + YOK::Debug::GetLogfile();
    std::replace(logfile.begin(), logfile.end(), '\\', '/');
    YOK::Debug::Done();
    std::ifstream in(logfile);
    std::stringstream text;
    text << in.rdbuf();
    const bool reported =
        text.str().find("StrID statistics:\n\tnumber of strings: 5\n\ttotal memory: 1 Kb\n") != std::string::npos;
    std::exit(reported && count == 0 && bytes == 0 ? 0 : 1);
}

class StringIdsDone : public YOKFileFixture
{
};

TEST_F(StringIdsDone, ReportsCountAndKilobytesThenFreesEverything)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process: Done dangles every id of the process.
    EXPECT_EXIT(DoneFromAnEmptyTable(Host("Temp").GetPathUTF8()), ::testing::ExitedWithCode(0), "");
}

} // namespace crStrIDTests
