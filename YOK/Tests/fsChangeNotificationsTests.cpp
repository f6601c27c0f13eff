/*
 * Tests the change notification service over an in-memory file system, using a fake tick source.
 * Each fixture test registers two monitors, queues changes with AddChange and advances the clock
 * with Pass, which calls Process. A pass hands the pending changes to every monitor, and only
 * after more than 2000 ticks. The last test feeds hand-built change records to ParseChangeRecords
 * and checks the paths and types it reports.
 */
#include "FileSystems/fsChangeNotifications.h"
#include "FileSystems/fsChangeRecords.h"
#include "FileSystems/fsFacade.h"

#include "YOKMemFS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fsChangeNotificationsTests
{

using namespace YOK;

// Fake time returned by cnTicks; only SetUp and Pass change it.
uint32_t s_cnNow = 0;
uint32_t cnTicks()
{
    return s_cnNow;
}

struct Monitor : IChangeNotificationsMonitor
{
    // One entry per Change call, with each change written as path#type; an empty inner list is a
    // call that carried no changes.
    std::vector<std::vector<std::string>> calls;
    void Change(const std::vector<NotificationInfo>& changes) override
    {
        std::vector<std::string> call;
        for (const NotificationInfo& info : changes)
            call.push_back(info.path + "#" + std::to_string(int(info.type)));
        calls.push_back(call);
    }
};

class ChangeNotifications : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        FS::Init(fs);
        s_cnNow = 0xFFFFF000; // passes must survive the tick count wrapping
        FS::ChangeNotifications::SetTickSource(cnTicks);
        // Every change in these tests is fed through AddChange.
        std::map<istring, istring> folders = {{"C:\\Vodir\\NoSuchFolder", "Data"}};
        FS::ChangeNotifications::Init(folders, {});
        ASSERT_EQ(FS::ChangeNotifications::AddMonitor(&first), 1);
        ASSERT_EQ(FS::ChangeNotifications::AddMonitor(&second), 2);
        // A monitor added twice keeps its first id.
        ASSERT_EQ(FS::ChangeNotifications::AddMonitor(&first), 1);
    }
    void TearDown() override
    {
        FS::ChangeNotifications::Done();
        FS::ChangeNotifications::SetTickSource(nullptr);
        FS::Done();
    }
    void Pass(uint32_t elapsed)
    {
        // Unsigned addition wraps: from 0xFFFFF000, two 2001-tick passes reach 0xFFFFFFA2 and 100
        // more give 6.
        s_cnNow += elapsed;
        FS::ChangeNotifications::Process();
    }

    RCPtr<YOKMemFS::MemFS> fs;
    Monitor first, second;
};

TEST_F(ChangeNotifications, PassesRunAtMostOncePerInterval)
{
    fs->AddFile("Data/a.lua", "x");
    FS::ChangeNotifications::AddChange("Data/a.lua", NotificationInfo::Modified);
    // The repeated change is merged into one report.
    FS::ChangeNotifications::AddChange("Data/a.lua", NotificationInfo::Modified);
    Pass(1000);
    Pass(1000); // 2000 since start: not more than the interval
    EXPECT_TRUE(first.calls.empty());
    // 2001 ticks since Init exceed the interval, so this pass delivers; type 1 is Modified.
    Pass(1);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], (std::vector<std::string>{"Data/a.lua#1"}));
    EXPECT_EQ(second.calls, first.calls);

    // Without pending changes no monitor is called.
    Pass(5000);
    EXPECT_EQ(first.calls.size(), 1u);
}

TEST_F(ChangeNotifications, HeldFilesAreRetriedAndDeletionsNotOpened)
{
    fs->AddFile("Data/held.xml", "x");
    fs->SetHeld("Data/held.xml", true);
    FS::ChangeNotifications::AddChange("Data/held.xml", NotificationInfo::Created);
    FS::ChangeNotifications::AddChange("Data/gone.xml", NotificationInfo::Deleted);
    FS::ChangeNotifications::AddChange("Data/missing.xml", NotificationInfo::Modified);
    Pass(2001);
    ASSERT_EQ(first.calls.size(), 1u);
    // Only the deletion, type 2, is reported: the held file waits for a later pass, and
    // missing.xml, absent from the file system, is dropped.
    EXPECT_EQ(first.calls[0], (std::vector<std::string>{"Data/gone.xml#2"}));
    EXPECT_EQ(fs->Opens("Data/gone.xml"), 0);

    // Still held: the pass tells every monitor, with nothing.
    Pass(2001);
    ASSERT_EQ(first.calls.size(), 2u);
    EXPECT_TRUE(first.calls[1].empty());

    fs->SetHeld("Data/held.xml", false);
    // 100 ticks since the last pass is too soon; the next 2000 make 2100, which is enough.
    Pass(100);
    EXPECT_EQ(first.calls.size(), 2u);
    Pass(2000);
    ASSERT_EQ(first.calls.size(), 3u);
    EXPECT_EQ(first.calls[2], (std::vector<std::string>{"Data/held.xml#0"}));
    EXPECT_EQ(second.calls.size(), 3u);
    EXPECT_EQ(fs->Opens("Data/missing.xml"), 1);
}

TEST_F(ChangeNotifications, NothingHappensOutsideInitAndDone)
{
    FS::ChangeNotifications::RemoveMonitor(&second);
    fs->AddFile("Data/a", "x");
    FS::ChangeNotifications::AddChange("Data/a", NotificationInfo::Modified);
    // Done discards the pending change and all monitors, and the AddChange and AddMonitor calls
    // after it have no effect.
    FS::ChangeNotifications::Done();
    Pass(5000);
    FS::ChangeNotifications::AddChange("Data/a", NotificationInfo::Modified);
    EXPECT_EQ(FS::ChangeNotifications::AddMonitor(&first), -1);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(s_pNotificator, nullptr);

    std::map<istring, istring> none;
    // After a new Init, only monitors added since then are called.
    FS::ChangeNotifications::Init(none, {});
    FS::ChangeNotifications::AddMonitor(&second);
    FS::ChangeNotifications::AddChange("Data/a", NotificationInfo::Modified);
    Pass(2001);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_TRUE(first.calls.empty());
}

} // namespace fsChangeNotificationsTests

namespace fsChangeNotificationsTests
{

// Appends one record naming an ASCII file; next is its distance to the following record (0 ends the chain).
void cnPutRecord(std::vector<unsigned char>& buffer, uint32_t next, uint32_t action, const std::string& name)
{
    const size_t at = buffer.size();
    buffer.resize(at + 12 + name.size() * 2);
    // The length counts bytes of the UTF-16 name, two per character; each one is stored as its low
    // byte followed by a zero.
    const uint32_t length = uint32_t(name.size() * 2);
    std::memcpy(&buffer[at], &next, 4);
    std::memcpy(&buffer[at + 4], &action, 4);
    std::memcpy(&buffer[at + 8], &length, 4);
    for (size_t i = 0; i < name.size(); ++i)
        buffer[at + 12 + i * 2] = static_cast<unsigned char>(name[i]);
    // A nonzero next pads the record to that distance, so "a\\b" takes 12 + 6 = 18 bytes and is
    // padded to 20.
    buffer.resize(at + (next != 0 ? next : buffer.size() - at));
}

TEST(ChangeRecords, ChainsAreReadWithinTheReportedBytes)
{
    std::vector<unsigned char> buffer;
    cnPutRecord(buffer, 20, 1, "a\\b");    // 12 + 6 bytes, padded to 20
    cnPutRecord(buffer, 16, 4, "o");       // renamed from
    cnPutRecord(buffer, 16, 5, "n");       // renamed to
    cnPutRecord(buffer, 16, 9, "x");       // unknown action
    cnPutRecord(buffer, 0, 3, "long.txt"); // the last, cut short below
    std::vector<std::string> seen;
    const auto add = [&](const std::string& path, NotificationInfo::ChangeType type) {
        seen.push_back(path + "#" + std::to_string(int(type)));
    };
    ParseChangeRecords(buffer.data(), buffer.size(), "Data/", add);
    // Backslashes become slashes after the prefix; actions 1 and 5 give type 0, 4 gives 2 and 3
    // gives 1, while 9 is skipped.
    EXPECT_EQ(seen, (std::vector<std::string>{"Data/a/b#0", "Data/o#2", "Data/n#0", "Data/long.txt#1"}));

    seen.clear();
    // The buffer is 20 + 16 * 3 + 28 = 96 bytes; one byte less cuts the last record, which is
    // dropped while the earlier entries stay.
    ParseChangeRecords(buffer.data(), buffer.size() - 1, "Data/", add);
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace fsChangeNotificationsTests
