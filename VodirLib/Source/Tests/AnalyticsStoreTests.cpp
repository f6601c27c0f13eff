/*
 * Exercises analytics events, the input-device connect reports, the per-event checksum and XML
 * form, the install identifier, and a CVodirAnalytics store kept in an SQLite file inside a test
 * folder. The free-standing tests use the shared instance from CVodirAnalytics::Get() and first
 * drain its queue with TakeQueued, so events left by earlier tests are not counted. The fixture
 * tests build their own store with StartStore, which calls Initialise, then Wake, then polls
 * IsLoaded. Most of them call Shutdown and then open the file read-only to check its rows.
 */
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Analytics/CVodirAnalyticsEventData.h"
#include "Analytics/CVodirInputDeviceAnalytics.h"

#include "NDBHandle.h"
#include "NTimeUtilities.h"
#include "NXMLEncoder.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>
#include <metrohash/metrohash64.h>
#include <xxhash.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace analytics_store_tests
{
using EventData = CVodirAnalytics::EventData;

// Polls for up to ten seconds.
template <typename Predicate> bool Eventually(Predicate predicate)
{
    // The deadline uses steady_clock, so changes to the wall clock cannot shorten or stretch the
    // ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate())
    {
        // The predicate is checked before the deadline, so one that is already true returns at
        // once without sleeping.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A short sleep keeps the poll from spinning a core while another thread does the work.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int64_t Count(NDBHandle& db, const char* sql)
{
    // -1 stays when the query gives no row, so a failed query cannot pass for a count of zero.
    int64_t count = -1;
    // The callback runs once for each row, and the last row wins; a COUNT query gives exactly one
    // row.
    db.Execute(sql, [&](const NDBResult& row) { count = row.GetInt64(0); });
    return count;
}

CVodirAnalytics::SessionDetails Details()
{
    CVodirAnalytics::SessionDetails details;
    details.clientVersion = "1.0";
    details.sku = "sku";
    details.gameCode = "game";
    details.edition = "standard";
    // Each call makes a new identifier, as InstallIdentifier checks further down.
    details.installId = CVodirAnalytics::GenerateInstallIdentifier();
    return details;
}

TEST(AnalyticsEvent, ValuesSubmitAndTheSubmittedEventsHook)
{
    // Drains whatever earlier tests left in the shared queue, so the three events counted below
    // are this test's own.
    CVodirAnalytics::Get()->TakeQueued();
    const double before = NTimeUtilities::GetTime();
    CVodirAnalyticsEvent event("Test.Event");
    event.SetValue("n", 1);
    // A second SetValue with the same key replaces the first, so GetValue later reads 7.
    event.SetValue("n", int64_t(7)); // the last value stays
    event.SetValue("flag", true);
    event.SetValue("ratio", 0.5);
    event.SetValue("text", "abc");
    EXPECT_TRUE(event.HasKey("n"));
    // The keys come back in name order (flag, n, ratio, text), not in the order they were set (n,
    // flag, ratio, text).
    EXPECT_EQ(event.GetKeys(), (std::vector<NString>{"flag", "n", "ratio", "text"}));
    EXPECT_EQ(event.GetValue("n").GetValue<NNumber>()->GetInt64(), 7);
    // An absent key gives an invalid variant, not a failure.
    EXPECT_FALSE(event.GetValue("missing").IsValid());

    // The first Submit queues the filled event and leaves the object empty, which the expectations
    // on queued[1] show.
    event.Submit();
    event.Submit(); // empty now: no name, time 0
    // The static form queues a bare event stamped with the current time, which is checked against
    // `before`.
    CVodirAnalyticsEvent::Submit("Test.Bare");
    const std::vector<CVodirAnalyticsEvent> queued = CVodirAnalytics::Get()->TakeQueued();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].GetID(), "Test.Event");
    // A bool value reads back as the integer 1.
    EXPECT_EQ(queued[0].GetValues().GetValueInt64("flag"), 1);
    EXPECT_EQ(queued[1].GetID(), "");
    EXPECT_EQ(queued[1].GetTime(), 0.0);
    EXPECT_TRUE(queued[1].GetValues().IsEmpty());
    EXPECT_EQ(queued[2].GetID(), "Test.Bare");
    EXPECT_GE(queued[2].GetTime(), before);
    EXPECT_TRUE(queued[2].GetValues().IsEmpty());
}

TEST(AnalyticsEvent, EachControllerKindOncePerRun)
{
    // Init runs twice, and the test still expects exactly the two reports counted below.
    CVodirInputDeviceAnalytics::Init();
    CVodirInputDeviceAnalytics::Init();
    CVodirAnalytics::Get()->TakeQueued();
    CVodirInputDeviceManager* manager = CVodirInputDeviceManager::Get();
    // Names of their own on every repetition: a name is reported once per process.
    static int sRun = 0;
    // The static sRun counter gives each repetition in one process new names, so a repeated run
    // still sees new devices.
    const NString padA = NString::Format("Pad A%d", sRun);
    const NString padB = NString::Format("Pad B%d", sRun++);
    auto first = std::make_shared<CVodirController>(padA, kControllerDeviceTypeMFIGamepad);
    // The twin has the same name as first but another type, so it is expected to add no report.
    auto twin = std::make_shared<CVodirController>(padA, kControllerDeviceTypeMFIAttachedGamepad);
    // A second name with its own type and the wheel category; it gives the second report.
    auto other = std::make_shared<CVodirController>(padB, CVodirControllerDeviceType(22), kControllerCategoryWheel);
    manager->AddController(first);
    manager->AddController(twin);
    // Removing first and adding it again gives no second report for its name.
    manager->RemoveController(first);
    manager->AddController(first);
    manager->AddController(other);

    std::vector<CVodirAnalyticsEvent> events;
    for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
        if (event.GetID() == "Vodir.VodirLib.InputDeviceConnected")
            events.push_back(event);
    // Two reports in all: padA once from its first AddController and padB once, even though padA
    // was added three times.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetValues().GetValueString("device_name"), padA);
    EXPECT_EQ(events[0].GetValues().GetValueString("device_type"), "MFIGamepad");
    EXPECT_EQ(events[0].GetValues().GetValueString("device_category"), "Gamepad");
    EXPECT_EQ(events[0].GetValues().GetValueInt64("custom_driver"), 0);
    EXPECT_EQ(events[1].GetValues().GetValueString("device_type"), "FanatecWheel");
    EXPECT_EQ(events[1].GetValues().GetValueString("device_category"), "Wheel");
    // A type or category with no name converts to an empty string.
    EXPECT_EQ(CVodirInputDeviceManager::ConvertDeviceTypeToString(CVodirControllerDeviceType(15)), "");
    EXPECT_EQ(CVodirInputDeviceManager::ConvertDeviceCategoryToString(CVodirControllerCategory(11)), "");
}

// The checksum worked out by hand: name and time in a padded buffer, then each key-and-value text XOR-ed in.
uint64_t ExpectedChecksum(const std::string& name, double time,
                          const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The buffer holds 3 zero bytes, the name, 2 zero bytes, the 8 bytes of the double and 2 more
    // zeros. For "Game.Event" (10 bytes) that is 25 bytes: name at 3-12, time at 15-22.
    std::vector<uint8_t> buffer(name.size() + 15, 0);
    std::memcpy(buffer.data() + 3, name.data(), name.size());
    // The double is copied as its raw bytes in host byte order.
    std::memcpy(buffer.data() + name.size() + 5, &time, 8);
    uint64_t hash = 0;
    // MetroHash64 with seed 0 writes its 8-byte result straight into hash.
    MetroHash64::Hash(buffer.data(), buffer.size(), reinterpret_cast<uint8_t*>(&hash), 0);
    for (const auto& [key, value] : pairs)
    {
        const std::string text = key + value;
        // XOR does not depend on order, so the pairs can be folded in any order; the reversed
        // check below relies on this.
        hash ^= XXH64(text.data(), text.size(), 0);
    }
    return hash;
}

TEST(AnalyticsEventData, ChecksumTexts)
{
    EventData data("Game.Event", 12345.5);
    data.values.SetValue("b", NNumber(std::nan("")));
    data.values.SetValue("a", NNumber(int64_t(-42)));
    data.values.SetValue("c", NNumber(0.0));
    data.values.SetValue("d", NNumber(-std::numeric_limits<double>::infinity()));
    data.values.SetValue("e", NNumber(0.1));
    data.values.SetValue("f", NString("text"));
    const uint8_t raw[] = {0, 1, 2};
    data.values.SetValue("g", NData(sizeof(raw), raw));
    // The expected texts: an integer with no decimal point, 0.0 as "0", 0.1 with 17 significant
    // digits, NaN as "nan", negative infinity as "-infinity", a string as it is, and data as its
    // raw bytes.
    const uint64_t expected =
        ExpectedChecksum("Game.Event", 12345.5,
                         {{"d", "-infinity"}, {"a", "-42"}, {"f", "text"}, {"b", "nan"}, {"c", "0"},
                          {"e", "0.10000000000000001"}, {"g", std::string("\0\1\2", 3)}});
    EXPECT_EQ(uint64_t(data.GetChecksum()), expected);

    // Values read back from a file in another order give the same checksum.
    EventData reversed("Game.Event", 12345.5);
    // Sets the same values again in reverse key order.
    std::vector<NString> keys = data.values.GetKeys();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        reversed.values.SetValue(*it, data.values.GetValue(*it));
    EXPECT_EQ(reversed.GetChecksum(), data.GetChecksum());
    // The time is part of the hashed buffer, so changing only the time changes the checksum.
    reversed.time = 1.0;
    EXPECT_NE(reversed.GetChecksum(), data.GetChecksum());
}

TEST(AnalyticsEventData, XMLForm)
{
    EventData data("Game.Event", 2.5);
    data.values.SetValue("nan", NNumber(std::nan("")));
    data.values.SetValue("inf", NNumber(std::numeric_limits<double>::infinity()));
    data.values.SetValue("int", NNumber(int64_t(-3)));
    data.values.SetValue("zero", NNumber(0.0));
    // A 300-character key; the expectation below has it cut to 255.
    data.values.SetValue(NString(std::string(300, 'k')), NString("a<b&c"));
    // 60 bytes encode to 80 base64 characters, all '/' for bytes of 0xFF, and the expected text
    // breaks them after 72.
    std::vector<uint8_t> bytes(60, 0xFF);
    data.values.SetValue("data", NData(bytes.size(), bytes.data()));
    data.values.SetValue("odd", NVariant(NDictionary())); // not a kind that can be stored

    // A full encode and decode, so the checks see parsed attributes and unescaped text; "a<b&c"
    // must come back whole.
    const std::unique_ptr<NXMLNode> round = NXMLEncoder::Decode(NXMLEncoder::Encode(*data.Serialise()));
    ASSERT_NE(round, nullptr);
    const NXMLNode* event = round->GetChildElement("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetElementAttribute("name"), "Game.Event");
    EXPECT_EQ(event->GetElementAttribute("time"), "2.5");
    struct Expected
    {
        std::string key, type, text;
    };
    // The entries are expected in key order, so the run of 'k's sorts between "int" and "nan". NaN
    // and infinity are spelt "NaN" and "Infinity" here, not as in the checksum texts.
    const Expected expected[] = {
        {"data", "data", std::string(72, '/') + "\n" + std::string(8, '/')},
        {"inf", "float", "Infinity"},
        {"int", "integer", "-3"},
        {std::string(255, 'k'), "string", "a<b&c"},
        {"nan", "float", "NaN"},
        {"zero", "float", "0"},
    };
    // Seven values were set but six entries are expected: the dictionary value is left out.
    ASSERT_EQ(event->GetChildCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const NXMLNode* entry = event->GetChild(i);
        EXPECT_EQ(entry->GetElementAttribute("key"), NString(expected[i].key)) << i;
        EXPECT_EQ(entry->GetElementAttribute("type"), NString(expected[i].type)) << i;
        EXPECT_EQ(entry->GetElementContents(), NString(expected[i].text)) << i;
    }
}

TEST(AnalyticsEventData, InstallIdentifier)
{
    const NString a = CVodirAnalytics::GenerateInstallIdentifier();
    const NString b = CVodirAnalytics::GenerateInstallIdentifier();
    // 24 characters from the base64 alphabet; the two calls must differ.
    EXPECT_EQ(a.GetLength(), 24);
    EXPECT_TRUE(a.IsMatch("^[A-Za-z0-9+/]{24}$"));
    EXPECT_NE(a, b);
}

class AnalyticsStore : public NTestFolder
{
  protected:
    void TearDown() override
    {
        // The store is destroyed before the folder is torn down, so it goes while its file still
        // exists.
        mStore.reset();
        NTestFolder::TearDown();
    }

    // A store of its own over "OfflineEvents" in the test folder, loaded.
    bool StartStore()
    {
        mStore = std::make_unique<CVodirAnalytics>();
        if (!mStore->Initialise(Child("OfflineEvents"), Details(), true))
            return false;
        mStore->Wake();
        // Returns false if the store is not loaded within Eventually's ten seconds.
        return Eventually([&] { return mStore->IsLoaded(); });
    }

    std::unique_ptr<CVodirAnalytics> mStore;
};

TEST_F(AnalyticsStore, SchemaIsTheThreeTables)
{
    ASSERT_TRUE(StartStore());
    // Shutdown comes first, so the read-only handle reads what the store has finished writing.
    mStore->Shutdown();
    NDBHandle db;
    ASSERT_EQ(db.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
    std::vector<NString> schema;
    // sqlite_sequence is left out because AUTOINCREMENT tables create it; ordering by rowid gives
    // creation order.
    db.Execute("SELECT sql FROM sqlite_master WHERE name != 'sqlite_sequence' ORDER BY rowid;",
               [&](const NDBResult& row) { schema.push_back(row.GetString(0)); });
    ASSERT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema[0], "CREATE TABLE Sessions ( ID INTEGER PRIMARY KEY AUTOINCREMENT, Token TEXT )");
    EXPECT_EQ(schema[1], "CREATE TABLE Events ( Event INTEGER PRIMARY KEY AUTOINCREMENT, ID INTEGER NOT NULL, Name "
                         "TEXT NOT NULL, Time REAL NOT NULL, IsUnique INTEGER NOT NULL, Q INT NOT NULL, FOREIGN "
                         "KEY(ID) REFERENCES Sessions(ID) )");
    EXPECT_EQ(schema[2], "CREATE TABLE EventPairs ( Event INTEGER NOT NULL, Type INTEGER NOT NULL, Key TEXT NOT "
                         "NULL, Value BLOB, FOREIGN KEY(Event) REFERENCES Events(Event) )");
    // The one row is the session that this run's store opened.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Sessions;"), 1); // this run's session
}

TEST_F(AnalyticsStore, MismatchedTablesAreRebuiltShortOnesPass)
{
    struct Case
    {
        const char* events;
        bool passes;
    };
    const Case cases[] = {
        // Without Name the later columns stand at the wrong positions.
        {"CREATE TABLE Events ( Event INTEGER PRIMARY KEY AUTOINCREMENT, ID INTEGER NOT NULL, Time REAL NOT NULL, "
         "IsUnique INTEGER NOT NULL, Q INT NOT NULL );",
         false},
        {"CREATE TABLE Events ( Event INTEGER PRIMARY KEY AUTOINCREMENT, ID INTEGER NOT NULL, Name TEXT NOT NULL, "
         "Time REAL NOT NULL, IsUnique INTEGER NOT NULL, Q INT NOT NULL, Extra TEXT );",
         false},
        {"CREATE TABLE Events ( Event INTEGER PRIMARY KEY AUTOINCREMENT, ID INTEGER NOT NULL, Name TEXT NOT NULL, "
         "Time REAL NOT NULL, IsUnique INTEGER NOT NULL );",
         true},
    };
    for (const Case& c : cases)
    {
        // The passing case uses short.db and the failing ones use bad.db, which two cases share;
        // each case deletes its file first so it starts empty.
        const NFile file = Child(c.passes ? "short.db" : "bad.db");
        NFile(file).Delete();
        NDBHandle db;
        ASSERT_EQ(db.Open(file), kNoErr);
        ASSERT_EQ(db.Execute("CREATE TABLE Sessions ( ID INTEGER PRIMARY KEY AUTOINCREMENT, Token TEXT );"), kNoErr);
        ASSERT_EQ(db.Execute(c.events), kNoErr);
        ASSERT_EQ(db.Execute("CREATE TABLE EventPairs ( Event INTEGER NOT NULL, Type INTEGER NOT NULL, Key TEXT "
                             "NOT NULL, Value BLOB );"),
                  kNoErr);
        ASSERT_EQ(db.Execute("INSERT INTO Sessions ( Token ) VALUES ( 'kept' );"), kNoErr);
        // ValidateTables returns true in every case. The mismatched layouts are shown by their
        // side effects: the Sessions row is gone and Events has six columns again.
        EXPECT_TRUE(CVodirAnalytics::ValidateTables(db)) << c.events;
        EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Sessions;"), c.passes ? 1 : 0) << c.events;
        EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM pragma_table_info('Events');"), c.passes ? 5 : 6) << c.events;
    }

    // The store takes the short table, and every event insert into it fails.
    NFile(Child("short.db")).RenameTo(Child("OfflineEvents"));
    ASSERT_TRUE(StartStore());
    CVodirAnalyticsEvent event("Test.Lost");
    mStore->AddEvent(event);
    mStore->Shutdown();
    NDBHandle db;
    ASSERT_EQ(db.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
    // No row is there even after Shutdown has flushed.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Events;"), 0);
}

TEST_F(AnalyticsStore, EventsFromManyThreadsReachTheFileInOnePass)
{
    ASSERT_TRUE(StartStore());
    std::vector<std::thread> threads;
    // Eight threads of 25 events each make 200 events, with two values each, so 400 pairs.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
            {
                CVodirAnalyticsEvent event("Test.Threaded");
                event.SetValue("thread", t);
                event.SetValue("index", i);
                mStore->AddEvent(event);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Wake after the joins, so the store writes out what the threads queued.
    mStore->Wake();

    NDBHandle db;
    ASSERT_EQ(db.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
    // Polled because the rows are written on the store's own thread while this read-only handle
    // watches.
    EXPECT_TRUE(Eventually([&] { return Count(db, "SELECT COUNT(*) FROM Events;") == 200; }));
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM EventPairs;"), 400);
    // All 200 rows belong to this run's single session.
    EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT ID) FROM Events;"), 1);
}

TEST_F(AnalyticsStore, FailedPairLeavesNoRowAndCrashGoesToTheCrashedSession)
{
    ASSERT_TRUE(StartStore());
    EventData broken("Test.Broken", 5.0);
    broken.values.SetValue("a", NString("fine"));
    // The unstorable value should keep the whole event out, including its storable value "a".
    broken.values.SetValue("b", NVariant(NDictionary())); // cannot be stored
    mStore->AddEvent(std::move(broken));
    CVodirAnalyticsEvent good("Test.Good");
    good.SetValue("a", "fine");
    mStore->AddEvent(good);
    mStore->Shutdown();

    {
        NDBHandle db;
        ASSERT_EQ(db.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
        std::vector<NString> names;
        db.Execute("SELECT Name FROM Events;", [&](const NDBResult& row) { names.push_back(row.GetString(0)); });
        EXPECT_EQ(names, (std::vector<NString>{"Test.Good"}));
        // The one pair is the "a" of Test.Good; the broken event left no pair behind.
        EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM EventPairs;"), 1);
    }

    // The next run: a crash recorded before the load lands in the last session of the file.
    mStore = std::make_unique<CVodirAnalytics>();
    CVodirAnalyticsEvent crash("Vodir.VodirLib.GameCrashed");
    crash.SetValue("CrashID", "ABC");
    mStore->AddCrashEvent(crash);
    ASSERT_TRUE(mStore->Initialise(Child("OfflineEvents"), Details(), true));
    mStore->Wake();
    ASSERT_TRUE(Eventually([&] { return mStore->IsLoaded(); }));
    // After the load the crash slot is back to kNoCrashEvent.
    EXPECT_EQ(mStore->GetCrashEvent().name, CVodirAnalytics::kNoCrashEvent);
    mStore->Shutdown();
    NDBHandle db;
    ASSERT_EQ(db.Open(Child("OfflineEvents"), kNDBReadOnly), kNoErr);
    // Two sessions: the earlier run's and this run's.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Sessions;"), 2);
    // Count returns the ID of the crash row here. The first session in a fresh AUTOINCREMENT table
    // has ID 1, so the crash belongs to the earlier run.
    EXPECT_EQ(Count(db, "SELECT ID FROM Events WHERE Name = 'Vodir.VodirLib.GameCrashed';"), 1);
}

TEST_F(AnalyticsStore, UnusableFilesKeepTheStoreOff)
{
    CVodirAnalytics store;
    store.AddEvent(CVodirAnalyticsEvent("Test.Early"));
    CVodirAnalytics::SessionDetails details = Details();
    details.gameCode.Clear();
    // An empty gameCode makes Initialise fail, and the event added before it is dropped, as the
    // zero pending count shows.
    EXPECT_FALSE(store.Initialise(Child("OfflineEvents"), details, true));
    EXPECT_FALSE(store.IsActive());
    EXPECT_FALSE(store.IsRunning());
    EXPECT_EQ(store.GetPendingCount(), 0u);
    store.SetActive(true);
    store.AddEvent(CVodirAnalyticsEvent("Test.Late"));
    EXPECT_EQ(store.GetPendingCount(), 1u); // collects, never written

    // A file that will not open is left in place and the store stays off for the run.
    const NFile junk = Child("OfflineEvents");
    // 4096 bytes of 'j' do not form an SQLite database.
    ASSERT_EQ(NFile(junk).SetData(Bytes(std::string(4096, 'j'))), kNoErr);
    CVodirAnalytics damaged;
    // Initialise accepts the file; the failure only shows after Wake, when IsActive turns false.
    ASSERT_TRUE(damaged.Initialise(junk, Details(), true));
    damaged.Wake();
    EXPECT_TRUE(Eventually([&] { return !damaged.IsActive(); }));
    damaged.AddEvent(CVodirAnalyticsEvent("Test.Dropped"));
    // The store has turned itself off, so it drops the new event.
    EXPECT_EQ(damaged.GetPendingCount(), 0u);
    damaged.Shutdown();
    // The size is unchanged, so the file was neither replaced nor cut.
    EXPECT_EQ(junk.GetSize(), 4096u);
}
} // namespace analytics_store_tests
