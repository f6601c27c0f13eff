/*
 * Holds the level table the shader warmer keys its stores by, and passes level changes and flush
 * requests on to the warmer utilities. Initialise comes first: it hands over the whole table,
 * index 0 "NoLevel" included, and selects that entry. Later NotifyLevelChange calls select a level
 * by its text, and Flush lets pending work run for a bounded time. The engine gets a second,
 * null-terminated array of the same pointers through GetLevelTable.
 */
#include "Marendo3/Vodir3DWarming.h"

#include "Warmer/Vodir3DWarmerUtilities.h"

#include <vector>

namespace Vodir3DWarming
{
const std::array<const char*, kLevelCount> kLevels = {
    "NoLevel",
    "Missions/Tutorial/",
    "Missions/exTutorial/",
    "Missions/CampaignCubaLibre/",
    "Missions/CampaignMarendano/",
    "Missions/CampaignNachoLibre/",
    "Missions/CampaignSpot/",
    "Missions/CampaignLibertad/",
    "Missions/CampaignMarr/",
    "Missions/CampaignFive/",
    "Missions/CampaignIsland/",
    "Missions/CampaignFoot/",
    "Missions/CampaignPenotimo/",
    "Missions/CampaignFour/",
    "Missions/CampaignRizado/",
    "Missions/CampaignRock/",
    "Missions/CampaignEstallido/",
    "Missions/CampaignElNicho/",
    "Missions/exThePirateBay/",
    "Missions/eXIsladeMuerta/",
    "Missions/eXCampaignMonuriki/",
    "Missions/eXAmbicioso/",
    "Missions/eXZamunda/",
    "Missions/eXBuccaneer/",
    "Missions/exTrastos/",
    "Missions/eXCampaignParley/",
    "Missions/exPapayaIsland/",
    "Missions/RandomMap/",
    "Missions/eXMonuriki/",
    "Missions/eXParley/",
    "Missions/ElNicho/",
    "Missions/Estallido/",
    "Missions/Five/",
    "Missions/Four/",
    "Missions/Libertad/",
    "Missions/Marr/",
    "Missions/NachoLibre/",
    "Missions/Penotimo/",
    "Missions/Spot/",
    "Missions/Rizado/",
    "Missions/Rock/",
    "Missions/Marendano/",
    "Missions/CubaLibre/",
    "Missions/island/",
    "Missions/Foot/",
    "Missions/Six/",
    "Missions/Relucente/",
};

namespace
{
// The engine's copy: the table, null-terminated.
const std::array<const char*, kLevelCount + 1> kEngineLevels = []
{
    // Value-initialised, so the extra last slot stays null and ends the engine's table.
    std::array<const char*, kLevelCount + 1> levels{};
    for (size_t i = 0; i < kLevelCount; ++i)
        levels[i] = kLevels[i];
    return levels;
}();
} // namespace

void Initialise()
{
    // The warmer takes NString copies, one per entry, in table order.
    const std::vector<NString> levels(kLevels.begin(), kLevels.end());
    Vodir3DWarmerUtilities::SetLevels(levels, 0);
    Vodir3DWarmerUtilities::SetLevel(kLevels[0], kK3DWarmerPriorityOne);
}

void NotifyLevelChange(const char* level)
{
    // A null level becomes the empty text, which matches no entry in the table.
    Vodir3DWarmerUtilities::SetLevel(level != nullptr ? level : "", kK3DWarmerPriorityOne);
}

bool Flush(double seconds)
{
    return Vodir3DWarmerUtilities::Flush(seconds);
}

const char* const* GetLevelTable()
{
    // The array is a namespace-scope constant, so the pointer stays valid for the whole process.
    return kEngineLevels.data();
}
} // namespace Vodir3DWarming
