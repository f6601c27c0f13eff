/*
 * Checks how XML condition trees evaluate against a CMachine that SetUp fills with numbers, a
 * string, a flag, a number list and two registry values under the test key. Holds parses the XML
 * through the fixture's Parse, wraps it in a CCondition with registry leaves turned on, and calls
 * Test. Stock conditions go into the loader's shared stock table, and TearDown clears that table.
 * The tests cover leaf comparisons, and/or/not groups, date bounds, registry leaves, stock
 * references, and the cut-offs for stock references that loop or fan out.
 */
#include "RulesFixture.h"

#include "Rules/CCondition.h"

namespace RulesConditionTests
{
using Rules::CCondition;
using Rules::CMachine;

class Condition : public RulesFixture
{
  protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        // 3ull << 30 is 3 × 2^30 = 3221225472. So "more 2G" holds, while "more 3072M" (3072 ×
        // 2^20, the same number) and "less_or_equal 3145728kb" (3145728 × 1024) sit exactly on the
        // boundary. The size suffixes are therefore powers of 1024 in any letter case.
        mMachine.SetNumber("RAM", 3ull << 30);
        // The version is packed into one number so that a bound given as major/minor parts
        // compares against 12.4.1: "less 13" holds, "more_or_equal 12.5" fails.
        mMachine.SetNumber("OS_version", CMachine::GetVersionsAsSingleNumber(12, 4, 1));
        mMachine.SetNumber("Date", CMachine::DateToValue(2020, 6, 1));
        mMachine.SetString("OS_name", "iOS");
        mMachine.SetFlag("Retina");
        mMachine.SetNumberList("L", {1, 2, 3, 4});
        // These are read by the regkey leaves in RegistryLeaves. Minus is stored as a signed
        // 32-bit -1 and is compared there as an unsigned value.
        SetBrixRegistryInt32(kRulesTestKey, "Minus", -1, HKEY_CURRENT_USER);
        SetBrixRegistryString(kRulesTestKey, "Word", "abc", HKEY_CURRENT_USER);
    }
    void TearDown() override
    {
        // The stock table is static state in the loader, so entries added by AddStock would
        // otherwise leak into the next test.
        Rules::CGameRulesLoader::GetStockItems(Rules::kStockCondition)->Clear();
        RulesFixture::TearDown();
    }
    bool Holds(const char* xml, const CMachine& machine)
    {
        // The true argument turns on registry leaves (regkey/value). RegistryLeaves shows that
        // with false, "value" is read as an ordinary machine property.
        return CCondition(Parse(xml), true).Test(machine);
    }
    void AddStock(const char* id, const char* xml)
    {
        // The id is passed separately from the id attribute inside the XML; the lookup by <stock
        // id=...> goes through this key.
        Rules::CGameRulesLoader::GetStockItems(Rules::kStockCondition)
            ->SetItem(id, Parse(xml));
    }
};

// Edge rules pinned here: a leaf with no tests (<RAM/>) holds, and every test inside one leaf must
// hold. A missing property behaves like zero for less/more, matches an empty <is>, satisfies
// have_not, and fails list_contains. An empty and holds, while empty or and empty not fail. The
// not group holds when its children do not all hold. An unknown stock id fails.
TEST_F(Condition, LeavesAndGroups)
{
    const struct
    {
        const char* xml;
        bool holds;
    } cases[] = {
        {"<RAM><more>2g</more></RAM>", true},
        {"<RAM><more>2G</more></RAM>", true},
        {"<RAM><more>2GB</more></RAM>", true},
        {"<RAM><more>3072M</more></RAM>", false},
        {"<RAM><less_or_equal>3145728kb</less_or_equal><more_or_equal>3G</more_or_equal></RAM>", true},
        {"<RAM><equal>3221225472</equal></RAM>", true},
        {"<RAM><more>1G</more><equal>5</equal></RAM>", false},
        {"<RAM/>", true},
        {"<Missing><less>1</less></Missing>", true},
        {"<Missing><more>0</more></Missing>", false},
        {"<OS_version><less><major>13</major></less></OS_version>", true},
        {"<OS_version><more_or_equal><major>12</major><minor>5</minor></more_or_equal></OS_version>", false},
        {"<OS_name><is>iOS</is></OS_name>", true},
        {"<OS_name><is>ios</is></OS_name>", false},
        {"<OS_name><contains>O</contains></OS_name>", true},
        {"<OS_name><is>iOS</is><string_less>iP</string_less></OS_name>", true},
        {"<OS_name><is>iOS</is><string_less>iA</string_less></OS_name>", false},
        {"<Missing><is></is></Missing>", true},
        {"<Retina><have/></Retina>", true},
        {"<Retina><have/><have_not/></Retina>", false},
        {"<Missing><have_not/></Missing>", true},
        {"<L><list_contains>3 4</list_contains></L>", true},
        {"<L><list_contains>2 3</list_contains></L>", false},
        {"<Missing><list_contains>1</list_contains></Missing>", false},
        {"<and/>", true},
        {"<or/>", false},
        {"<not/>", false},
        {"<stock id='nowhere'/>", false},
        {"<or><Retina><have_not/></Retina><RAM><more>1G</more></RAM></or>", true},
        {"<not><RAM><more>1</more></RAM><RAM><more>8G</more></RAM></not>", true},
        {"<not><RAM><more>1</more></RAM></not>", false},
    };
    // The XML is streamed into each failure message so a broken case can be identified within the
    // table.
    for (const auto& c : cases)
        EXPECT_EQ(Holds(c.xml, mMachine), c.holds) << c.xml;
}

// DateToValue(2020, 6, 1) meets a bound of year 2020 month 6, but May 31 does not, so a
// year-and-month bound begins on the first day of that month.
TEST_F(Condition, DateRestrictionHoldsFromTheFirstOfTheMonth)
{
    const char* xml = "<Date><more_or_equal><Year>2020</Year><Month>6</Month></more_or_equal></Date>";
    EXPECT_TRUE(Holds(xml, mMachine));
    // A copy is used so the fixture's machine keeps its June date.
    CMachine dayBefore(mMachine);
    dayBefore.SetNumber("Date", CMachine::DateToValue(2020, 5, 31));
    EXPECT_FALSE(Holds(xml, dayBefore));
}

// The first case names kRulesTestKey explicitly, and the second gives no path yet reads the same
// Minus value (less 5 fails). A regkey without a path therefore resolves to the host's setup key
// here. An absent value compares as equal to 0.
TEST_F(Condition, RegistryLeaves)
{
    const struct
    {
        const char* xml;
        bool holds;
    } cases[] = {
        // -1 widens to 2^64 - 1.
        {"<regkey path='Software\\Vodir\\RulesTest\\Setup'><value "
         "name='Minus'><more>5</more></value></regkey>",
         true},
        {"<regkey><value name='Minus'><less>5</less></value></regkey>", false},
        {"<regkey><value name='Word'><is>abc</is></value></regkey>", true},
        {"<regkey><and><value name='Word'><have/></value></and></regkey>", true},
        {"<regkey><value name='Absent'><have_not/></value></regkey>", true},
        {"<regkey><value name='Absent'><equal>0</equal></value></regkey>", true},
        {"<and><value name='Word'><have/></value></and>", false}, // outside any regkey: missing
    };
    for (const auto& c : cases)
        EXPECT_EQ(Holds(c.xml, mMachine), c.holds) << c.xml;
    // Without registry leaves "value" is an ordinary property name.
    mMachine.SetFlag("value");
    // With registry leaves off, <value> reads the machine flag "value" set just above, so have
    // holds even though no registry value Absent exists.
    EXPECT_TRUE(
        CCondition(Parse("<regkey><value name='Absent'><have/></value></regkey>"), false).Test(mMachine));
}

// A stock reference holds only when all children of the stockcondition hold. An empty
// stockcondition fails, unlike an empty and, and not over a holding stock fails.
TEST_F(Condition, StockConditions)
{
    AddStock("big",
             "<stockcondition id='big'><RAM><more>1G</more></RAM><Retina><have/></Retina></stockcondition>");
    AddStock("empty", "<stockcondition id='empty'/>");
    EXPECT_TRUE(Holds("<stock id='big'/>", mMachine));
    EXPECT_FALSE(Holds("<stock id='empty'/>", mMachine));
    EXPECT_FALSE(Holds("<not><stock id='big'/></not>", mMachine));
}

TEST_F(Condition, EndlessStockFails)
{
    // A stock condition naming itself would recurse forever; it is cut off and the whole tree fails,
    // "not" included.
    AddStock("loop", "<stockcondition id='loop'><not><stock id='loop'/></not></stockcondition>");
    EXPECT_FALSE(Holds("<stock id='loop'/>", mMachine));
    EXPECT_FALSE(Holds("<not><stock id='loop'/></not>", mMachine));
    // Wide stock fan-out (4^10 nodes from a few lines) is held to the budget instead.
    for (int level = 0; level < 10; ++level)
    {
        // Each level sN refers four times to sN+1, so fully expanding s0 would visit 4^10
        // references to s10.
        const std::string next = "<stock id='s" + std::to_string(level + 1) + "'/>";
        const std::string xml = "<stockcondition id='s" + std::to_string(level) + "'>" + next + next + next +
                                next + "</stockcondition>";
        AddStock(("s" + std::to_string(level)).c_str(), xml.c_str());
    }
    AddStock("s10", "<stockcondition id='s10'><RAM/></stockcondition>");
    // The third CCondition argument is a shared node budget. Expanding the fan-out needs far more
    // than 1000 nodes, so Test returns false and the budget is left at exactly 0.
    size_t budget = 1000;
    EXPECT_FALSE(CCondition(Parse("<stock id='s0'/>"), true, &budget).Test(mMachine));
    EXPECT_EQ(budget, 0u);
}
} // namespace RulesConditionTests
