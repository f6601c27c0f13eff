/*
 * Checks the warmer's level table and its idle behaviour. Chosen indices of kLevels must hold
 * fixed names, the names must be distinct, and GetLevelTable must give them in the same order.
 * With no warmer open, every call must be harmless.
 */
#include "Marendo3/Vodir3DWarming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Vodir3DWarmingTests
{
TEST(Vodir3DWarming, LevelTableOrderIsFixed)
{
    // Positions are stored in the warmer's files as "app:level<i>".
    const std::pair<size_t, const char*> fixed[] = {{0, "NoLevel"},
                                                    {2, "Missions/exTutorial/"},
                                                    {4, "Missions/CampaignMarendano/"},
                                                    {19, "Missions/eXIsladeMuerta/"},
                                                    {27, "Missions/RandomMap/"},
                                                    {43, "Missions/island/"},
                                                    {46, "Missions/Relucente/"}};
    for (const auto& [index, level] : fixed)
        EXPECT_STREQ(Vodir3DWarming::kLevels[index], level) << index;
    // A set drops repeats, so a size of 47 fails as soon as two entries share a name.
    std::set<std::string> distinct(Vodir3DWarming::kLevels.begin(), Vodir3DWarming::kLevels.end());
    EXPECT_EQ(distinct.size(), 47u);

    const char* const* table = Vodir3DWarming::GetLevelTable();
    size_t count = 0;
    // The table carries no length, so the loop relies on a null entry after the last name; each
    // name must equal kLevels at the same index.
    while (table[count] != nullptr)
    {
        EXPECT_STREQ(table[count], Vodir3DWarming::kLevels[count]);
        ++count;
    }
    EXPECT_EQ(count, 47u);
}

TEST(Vodir3DWarming, WithoutAnOpenWarmerEverythingIsANoOp)
{
    Vodir3DWarming::Initialise();
    Vodir3DWarming::NotifyLevelChange("Missions/CampaignMarendano/");
    Vodir3DWarming::NotifyLevelChange("Missions/MyOwnMap/");
    // A null level name must be accepted as well as known and unknown paths.
    Vodir3DWarming::NotifyLevelChange(nullptr);
    EXPECT_TRUE(Vodir3DWarming::Flush(-1));
    EXPECT_TRUE(Vodir3DWarming::Flush(0.5));
}
} // namespace Vodir3DWarmingTests
