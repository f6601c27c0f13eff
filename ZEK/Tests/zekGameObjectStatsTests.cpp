/*
 * Checks two debug aids. GameObject::GetStats prints per-class counts of placed objects, with
 * extension records in a section of their own. GameObjectEx::DbgCheckDefault compares the shared
 * default extension record member by member and writes one dev-log line for each member that
 * differs. Tap collects those lines into g_lines while it is installed with SetDevLogTap.
 */
#include "luaDevLog.h"
#include "zekGameObjectFixture.h"
#include "zekGameObjectStats.h"

namespace zekGameObjectStatsTests
{

std::vector<std::string> g_lines;

void Tap(const char* line)
{
    g_lines.push_back(line);
}

} // namespace zekGameObjectStatsTests

using StatsTest = zektest::GameObjectTest;

TEST_F(StatsTest, CountsPerClassSplitByExtension)
{
    // Copies of the fixture class keep its entity and flags; only the name changes. The empty name
    // prints as ": 1".
    ZEK::CStaticClass house = cls;
    house.m_ClassName = YOK::StrID("House");
    ZEK::CStaticClass nameless = cls;
    nameless.m_ClassName = YOK::StrID("");
    ZEK::GameObject* a = new ZEK::GameObject(&house, false, YOK::Point(100, 100, 0));
    new ZEK::GameObject(&house, false, YOK::Point(5000, 100, 0));
    new ZEK::GameObject(&house, false, ZEK::ptInvalidPos);
    new ZEK::GameObject(&nameless, false, YOK::Point(900, 900, 0));
    // Only object a gets an extension record of its own, so the extension section lists a single
    // House.
    a->SetColor(0xFF0000FF); // makes its own extension record
    // The expected text counts three objects, two House and one nameless, so the House made at
    // ptInvalidPos is not among them.
    EXPECT_EQ(ZEK::GameObject::GetStats(),
              "\n\nGameObject: 3\nHouse: 2\n: 1\n\n\nGameObjectEx: 1\nHouse: 1\n");
    // The objects point at the local classes house and nameless. Resetting the session here frees
    // the objects while those classes still exist, which would not be true in TearDown.
    session.reset();
}

TEST_F(StatsTest, DefaultRecordCheck)
{
    EXPECT_FALSE(ZEK::GameObjectEx::DbgCheckDefault());
    zekGameObjectStatsTests::g_lines.clear();
    // The previous tap is kept and reinstalled before the lines are compared.
    ZEK::DevLogTap previous = ZEK::SetDevLogTap(zekGameObjectStatsTests::Tap);
    ZEK::GameObjectEx& shared = ZEK::GameObject::DefaultEx();
    const uint32_t colour = shared.m_color;
    shared.m_color = 5;
    shared.m_BaseChannel.tWeight[1] = 7;
    // Changing two members of the shared record makes the check report a difference and log one
    // tab-prefixed line for each member. Restoring them brings the check back to false.
    EXPECT_TRUE(ZEK::GameObjectEx::DbgCheckDefault());
    shared.m_color = colour;
    shared.m_BaseChannel.tWeight[1] = 0;
    ZEK::SetDevLogTap(previous);
    EXPECT_EQ(
        zekGameObjectStatsTests::g_lines,
        (std::vector<std::string>{"\tm_color member is different", "\tm_BaseChannel.tWeight[1] member is "
                                                                   "different"}));
    EXPECT_FALSE(ZEK::GameObjectEx::DbgCheckDefault());
}
