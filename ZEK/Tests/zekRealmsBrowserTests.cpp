// The realm list of a world read from "realms.xml".
#include "zekFileFixture.h"
#include "zekRealmsBrowser.h"

namespace zekRealmsBrowserTests
{

// Tests loading realm lists through the static RealmsBrowser. Each test writes XML files into the
// fixture's scratch file system with Put, then loads them and checks the entries, the default and
// the lookups. RealmsBrowser keeps its list and default between calls, so the fixture calls Done
// before and after every test. That way each test starts empty and leaves nothing behind.
class RealmList : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        // Each realm folder gets an empty terrain file so that it exists; an entry whose dir names
        // no such folder is dropped.
        for (const char* folder : {"World/Island", "World/Coast", "Other/Hills"})
            Put(std::string(folder) + "/island.terrain", "");
        ZEK::RealmsBrowser::Done();
    }
    void TearDown() override
    {
        ZEK::RealmsBrowser::Done();
        ScriptFileTest::TearDown();
    }
};

} // namespace zekRealmsBrowserTests

using zekRealmsBrowserTests::RealmList;

TEST_F(RealmList, EntriesDefaultsAndSkips)
{
    // One file covers several rules. An entry with an empty name, one whose folder is missing and
    // one with no desc are all skipped. A realm nested inside group is still found. The default
    // can come before the realm it names.
    Put("World/realms.xml", R"(<realms>
        <default realm="Coast"/>
        <realm name="Island" dir="Island" desc="An island"/>
        <group><realm name="Coast" dir="Coast/" desc="The coast"/></group>
        <realm name="" dir="Island" desc="no name"/>
        <realm name="Lost" dir="Nowhere" desc="no folder"/>
        <realm name="Plain" dir="Island"/>
    </realms>)");
    ASSERT_TRUE(ZEK::RealmsBrowser::LoadFile("World/realms.xml"));
    const auto& realms = ZEK::RealmsBrowser::GetRealms();
    // Only Island and Coast survive of the five realm elements, in file order.
    ASSERT_EQ(realms.size(), 2u);
    // Dir is resolved against the XML file's folder and ends in one slash: "Island" under World/
    // becomes "World/Island/".
    EXPECT_EQ(realms[0].m_strDir, "World/Island/");
    EXPECT_EQ(realms[1].m_strDir, "World/Coast/"); // no second "/"
    EXPECT_EQ(realms[1].m_strDesc, "The coast");
    ASSERT_NE(ZEK::RealmsBrowser::GetDefault(), nullptr);
    EXPECT_EQ(ZEK::RealmsBrowser::GetDefault()->m_id, YOK::StrID("Coast"));
    EXPECT_EQ(ZEK::RealmsBrowser::FindRealm(YOK::StrID("Island")), &realms[0]);
    // A realm dropped while loading cannot be found by name.
    EXPECT_EQ(ZEK::RealmsBrowser::FindRealm(YOK::StrID("Lost")), nullptr);

    // A second file appends; its default naming no realm selects index 0.
    Put("Other/realms.xml", R"(<realms><realm name="Hills" dir="Hills" desc="Hills"/><default realm="Moon"/></realms>)");
    ASSERT_TRUE(ZEK::RealmsBrowser::LoadFile("Other/realms.xml"));
    EXPECT_EQ(ZEK::RealmsBrowser::GetRealms().size(), 3u);
    EXPECT_EQ(ZEK::RealmsBrowser::GetDefault(), &ZEK::RealmsBrowser::GetRealms()[0]);

    // Placeholders let the later checks tell whether GetDefaultRealm wrote into out.
    ZEK::RealmInfo out(YOK::StrID("x"), "x", "x");
    // GetDefaultRealm reads the file on its own and copies the default into out without adding to
    // the loaded list.
    ASSERT_TRUE(ZEK::RealmsBrowser::GetDefaultRealm("World/realms.xml", out));
    EXPECT_EQ(out.m_id, YOK::StrID("Coast"));
    EXPECT_EQ(ZEK::RealmsBrowser::GetRealms().size(), 3u); // untouched

    ZEK::RealmsBrowser::Done();
    // Done also forgets the default.
    EXPECT_EQ(ZEK::RealmsBrowser::GetDefault(), nullptr);
}

TEST_F(RealmList, MissingAndBrokenFilesFail)
{
    EXPECT_FALSE(ZEK::RealmsBrowser::LoadFile("World/none.xml"));
    Put("World/broken.xml", R"(<realms><realm name="Island" dir="Island" desc="An island"/><realm)");
    // The half-written last element makes the parse fail, but the realm read before it has already
    // been added.
    EXPECT_FALSE(ZEK::RealmsBrowser::LoadFile("World/broken.xml"));
    EXPECT_EQ(ZEK::RealmsBrowser::GetRealms().size(), 1u); // what came before the error stays
    Put("World/empty.xml", "<realms/>");
    ZEK::RealmInfo out(YOK::StrID("x"), "x", "x");
    // A file with no realms has no default, so the call fails and leaves out as it was.
    EXPECT_FALSE(ZEK::RealmsBrowser::GetDefaultRealm("World/empty.xml", out));
    EXPECT_EQ(out.m_strDir, "x");
}
