/*
 * Three responders for the achievements module, each set up in its constructor with a URL
 * template, module and HTTP method. The shared base runs the request and calls OnSuccess with the
 * reply and the result to fill. The details responder reads the XML definitions into its own
 * dictionary, while the two reset responders only mark a successful reply as kKNetErr_None. Each
 * destructor calls Shutdown before the member and base parts are destroyed.
 */
#include "Achievements/CAchvRequests.h"

CFetchAchvDetailsResponder::CFetchAchvDetailsResponder()
    : CVodirNetHttpResponder<VodirNetAchievementDetailsDownloaded_t>("/games/{game}/achievements.xml",
                                                                     kModuleURLAchievements, kHTTPMethodGET, true)
{
}

CFetchAchvDetailsResponder::~CFetchAchvDetailsResponder()
{
    Shutdown();
}

void CFetchAchvDetailsResponder::ReadDefinitions(const NData& body, CVodirNetAchievementDetailsDict& definitions,
                                                 VodirNetAchievementDetailsDownloaded_t& result)
{
    // An unknown error discards anything partly read, while other errors leave the dictionary as
    // FromXMLData left it; mCount is set only on success.
    result.mError = definitions.FromXMLData(body);
    if (result.mError == kKNetErr_Unknown)
        definitions.Clear();
    if (result.mError == kKNetErr_None)
        result.mCount = definitions.GetSize();
}

void CFetchAchvDetailsResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementDetailsDownloaded_t& result)
{
    ReadDefinitions(reply.body, mDefinitions, result);
}

CResetAllAchvResponder::CResetAllAchvResponder()
    : CVodirNetHttpResponder<VodirNetAchievementsResetAll_t>("/games/{game}/users/{user}/unlocked.xml",
                                                             kModuleURLAchievements, kHTTPMethodDELETE, true)
{
}

CResetAllAchvResponder::~CResetAllAchvResponder()
{
    Shutdown();
}

void CResetAllAchvResponder::OnSuccess(const MsgHTTPComplete&, VodirNetAchievementsResetAll_t& result)
{
    result.mError = kKNetErr_None;
}

CResetAchvResponder::CResetAchvResponder()
    : CVodirNetHttpResponder<VodirNetAchievementReset_t>("/games/{game}/users/{user}/unlocked/{id}.xml",
                                                         kModuleURLAchievements, kHTTPMethodDELETE, true)
{
}

CResetAchvResponder::~CResetAchvResponder()
{
    Shutdown();
}

void CResetAchvResponder::OnSuccess(const MsgHTTPComplete&, VodirNetAchievementReset_t& result)
{
    result.mError = kKNetErr_None;
}
