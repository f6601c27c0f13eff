/*
 * Checks CController, which decides on which runs of the program an alert may show, using run
 * rules in XML and counters kept in the registry. Runs simulates successive starts: on each run it
 * builds fresh controllers from the same parsed elements, asks ShouldDisplay, then calls
 * IncrementFlags and ResetFlags. Only the registry carries state from one run to the next. Group
 * members share a turn, so one member's runs affect when another shows.
 */
#include "RulesFixture.h"

#include "Rules/CController.h"

#include <string>

namespace RulesControllerTests
{
using Rules::CController;

class Controller : public RulesFixture
{
  protected:
    // The runs (from 1) on which the alert may show, over `runs` runs of members built together.
    std::vector<std::string> Runs(const std::vector<const char*>& members, int runs)
    {
        std::vector<const NXMLNode*> elements;
        for (const char* xml : members)
            elements.push_back(Parse(xml));
        // There is one string per member, and each run on which it may show is appended as digits,
        // so "234" means runs 2, 3 and 4.
        std::vector<std::string> shown(members.size());
        for (int run = 1; run <= runs; ++run)
        {
            std::vector<CController> controllers;
            for (size_t i = 0; i < elements.size(); ++i)
                controllers.emplace_back(elements[i], NString("uuid") + NString(std::to_string(i)));
            for (size_t i = 0; i < controllers.size(); ++i)
            {
                // Display is decided before the counters advance, so run 1 sees the counters as
                // construction left them.
                if (controllers[i].ShouldDisplay())
                    shown[i] += std::to_string(run);
                controllers[i].IncrementFlags();
                controllers[i].ResetFlags();
            }
        }
        return shown;
    }
    std::string Runs(const char* xml, int runs) { return Runs(std::vector<const char*>{xml}, runs).front(); }
};

// The counts in these cases (runs 1 to 9): first 0 never shows; a range starting at 0 never shows;
// to 0 leaves the range open from its start, giving 7, 8, 9. An every placed beside repeat spaces
// the repeats (1, 4, 7), and every 0 beside repeat first 2 gives only 1 and 2. The same every
// inside repeat gives all nine runs. A group with a lone member and an empty controller never
// show.
TEST_F(Controller, RunTests)
{
    const struct
    {
        const char* xml;
        const char* shown; // over runs 1 to 9
    } cases[] = {
        {"<controller><first>3</first></controller>", "123"},
        {"<controller><first>0</first></controller>", ""},
        {"<controller><nth>2</nth></controller>", "2"},
        {"<controller><range><from>2</from><to>4</to></range></controller>", "234"},
        {"<controller><range><from>0</from><to>4</to></range></controller>", ""},
        {"<controller><range><from>7</from><to>0</to></range></controller>", "789"},
        {"<controller><repeat><first>1</first></repeat><every>3</every></controller>", "147"},
        {"<controller><repeat><nth>1</nth></repeat></controller>", "123456789"},
        {"<controller><repeat><first>2</first><every>3</every></repeat></controller>", "123456789"},
        {"<controller><repeat><first>2</first></repeat><every>0</every></controller>", "12"},
        {"<controller><group id='g'><index>1</index></group></controller>", ""},
        {"<controller/>", ""},
    };
    for (const auto& c : cases)
    {
        // The counters persist in the registry, so the key is deleted before each case to make
        // counting start afresh.
        Brixwin::DeleteBrixRegistryKey(kRulesTestKey, HKEY_CURRENT_USER);
        EXPECT_EQ(Runs(c.xml, 9), c.shown) << c.xml;
    }
}

// Two members of group g, both allowed on every run, alternate: index 1 shows on runs 1 and 3,
// index 2 on runs 2 and 4.
TEST_F(Controller, GroupMembersTakeTurns)
{
    const std::vector<std::string> shown = Runs(
        {"<controller><repeat><first>1</first></repeat><group id='g'><index>1</index></group></controller>",
         "<controller><repeat><first>1</first></repeat><group id='g'><index>2</index><last>1</last></group>"
         "</controller>"},
        4);
    EXPECT_EQ(shown[0], "13");
    EXPECT_EQ(shown[1], "24");
}

// Member 1 may show only on run 3. Until then it keeps the turn, so member 2 is held back too.
// After member 1 shows on run 3, the turn passes and member 2 shows on run 4.
TEST_F(Controller, MemberWhoseRunTestsFailKeepsTheTurn)
{
    const std::vector<std::string> shown = Runs(
        {"<controller><nth>3</nth><group id='g'><index>1</index></group></controller>",
         "<controller><repeat><first>1</first></repeat><group id='g'><index>2</index><last>1</last></group>"
         "</controller>"},
        4);
    EXPECT_EQ(shown[0], "3");
    EXPECT_EQ(shown[1], "4");
}

TEST_F(Controller, CountersLiveUnderTheGameKey)
{
    // Counters live in the SpecificationController subkey of the game key, named
    // "SpecificationControllerID" plus the controller's id.
    const NString key = NString(kRulesTestKey) + "\\SpecificationController";
    CController controller(Parse("<controller><first>1</first></controller>"), "U");
    EXPECT_TRUE(Brixwin::HasBrixRegistryValue(key, "SpecificationControllerIDU", HKEY_CURRENT_USER));
    // Construction alone creates the counter at 0.
    EXPECT_EQ(GetBrixRegistryInt32(key, "SpecificationControllerIDU", HKEY_CURRENT_USER), 0);
    // Writing -1 is stored as the largest unsigned count, so one increment takes it to 0.
    SetBrixRegistryInt32(key, "SpecificationControllerIDU", -1, HKEY_CURRENT_USER);
    controller.IncrementFlags();
    EXPECT_EQ(GetBrixRegistryInt32(key, "SpecificationControllerIDU", HKEY_CURRENT_USER), 0); // wraps
    Brixwin::DeleteBrixRegistryValue(key, "SpecificationControllerIDU", HKEY_CURRENT_USER);
    // Once the value is deleted, IncrementFlags does not create it again.
    controller.IncrementFlags();
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(key, "SpecificationControllerIDU", HKEY_CURRENT_USER));
}
} // namespace RulesControllerTests
