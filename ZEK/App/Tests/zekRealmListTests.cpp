// The game state's realm list over the realm module's reader.
#include "zekFileFixture.h"
#include "zekRealmList.h"
#include "zekRealmsBrowser.h"

#include <gtest/gtest.h>

namespace zekRealmListTests
{

// Each test gets two realm folders, each holding an empty terrain file, and the browser list is
// emptied in SetUp and TearDown so entries loaded by one test do not reach the next.
class RealmListAdapter : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        for (const char* folder : {"World/Island", "World/Coast"})
            Put(std::string(folder) + "/island.terrain", "");
        ZEK::GetRealmsBrowserList().Done();
    }
    void TearDown() override
    {
        ZEK::GetRealmsBrowserList().Done();
        ScriptFileTest::TearDown();
    }
};

// GetRealmsBrowserList is called again in each test, and the same list is emptied by SetUp and
// TearDown.
TEST_F(RealmListAdapter, MirrorsTheBrowsersEntriesAndDefault)
{
    ZEK::IRealmList& list = ZEK::GetRealmsBrowserList();
    // Before any file is loaded there is no default.
    EXPECT_EQ(list.GetDefault(), nullptr);
    Put("World/realms.xml", R"(<realms>
        <default realm="Coast"/>
        <realm name="Island" dir="Island" desc="An island"/>
        <realm name="Coast" dir="Coast" desc="The coast"/>
    </realms>)");
    ASSERT_TRUE(list.LoadFile("World/realms.xml"));
    ASSERT_EQ(list.GetRealms().size(), 2u);
    // The dir attribute is resolved against the list file's folder with a trailing slash: "Island"
    // in World/realms.xml gives World/Island/.
    EXPECT_EQ(list.GetRealms()[0].folder, "World/Island/");
    EXPECT_EQ(list.GetRealms()[1].description, "The coast");
    ASSERT_NE(list.GetDefault(), nullptr);
    EXPECT_EQ(list.GetDefault()->id, YOK::StrID("Coast"));
    // FindRealm returns a pointer into the same storage GetRealms exposes.
    EXPECT_EQ(list.FindRealm(YOK::StrID("Island")), &list.GetRealms()[0]);
    EXPECT_EQ(list.FindRealm(YOK::StrID("Moon")), nullptr);
    // A list that cannot be read fails without dropping the entries already loaded.
    EXPECT_FALSE(list.LoadFile("World/missing.xml"));
    EXPECT_EQ(list.GetRealms().size(), 2u);

    list.Done();
    EXPECT_TRUE(list.GetRealms().empty());
    // Done on the adapter also empties the browser's own realm list.
    EXPECT_EQ(ZEK::RealmsBrowser::GetRealms().size(), 0u);
}

} // namespace zekRealmListTests
