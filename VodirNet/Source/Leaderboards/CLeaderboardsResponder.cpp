/*
 * Downloads the game's leaderboard list with a GET and turns the JSON reply into leaderboard
 * records. Download starts the request unless one is already running. On a successful reply,
 * OnSuccess parses the body with parseLeaderboardArrays, which walks "list" /
 * "leaderboard-summary" and hands each object to parseLeaderboard, which uses parseSortMethod for
 * "order". The parsed boards wait in mParsed until TakeParsed hands them over under the state lock
 * and leaves the store empty.
 */
#include "Leaderboards/CLeaderboardsResponder.h"

#include "NArray.h"
#include "NJSONEncoder.h"
#include "NNumber.h"
#include "NVariant.h"

CLeaderboardsResponder::CLeaderboardsResponder()
    : CVodirNetHttpResponder<VodirNetLeaderboardsDownloaded_t>("/games/{game}/leaderboards.json",
                                                               kModuleURLLeaderboards, kHTTPMethodGET, true)
{
}

CLeaderboardsResponder::~CLeaderboardsResponder()
{
    // Shutdown is called from this destructor because the base destructor runs only after this
    // class's members, mParsed included, are gone.
    Shutdown();
}

CVodirNetCallback<VodirNetLeaderboardsDownloaded_t>* CLeaderboardsResponder::Download(CVodirNetService* service)
{
    // A running request is not restarted, and the caller gets no second callback for it.
    if (IsBusy())
        return nullptr;
    Run(service);
    return GetCallback();
}

std::vector<CVodirNetLeaderboard> CLeaderboardsResponder::TakeParsed()
{
    StNMutex hold(mStateLock);
    std::vector<CVodirNetLeaderboard> taken;
    // Swapping leaves mParsed empty, so a second call before the next reply returns an empty
    // vector.
    taken.swap(mParsed);
    return taken;
}

bool CLeaderboardsResponder::parseSortMethod(const NString& text, VodirNetSortMethod& method)
{
    // The match is exact: "highest" or an unknown word returns false and leaves `method`
    // untouched.
    if (text == "HIGHEST")
        method = kVodirNetSortHighest;
    else if (text == "LOWEST")
        method = kVodirNetSortLowest;
    else
        return false;
    return true;
}

CVodirNetLeaderboard CLeaderboardsResponder::parseLeaderboard(const NDictionary& object)
{
    const NVariant id = object.GetValue("id");
    const NVariant order = object.GetValue("order");
    const NVariant entries = object.GetValue("entries");
    const NString* name = id.GetValue<NString>();
    const NString* orderText = order.GetValue<NString>();
    VodirNetSortMethod method = kVodirNetSortHighest;
    // A missing or non-string "id", an empty "id", or a missing or unknown "order" gives a default
    // board, whose empty name tells callers to drop it.
    if (name == nullptr || name->IsEmpty() || orderText == nullptr || !parseSortMethod(*orderText, method))
        return CVodirNetLeaderboard();
    std::optional<NNumber> count;
    // "entries" may be a string such as "25", which NNumber parses to 25, or a JSON number. A
    // string that does not parse, or any other type, leaves `count` empty and the board is
    // rejected.
    if (const NString* text = entries.GetValue<NString>())
    {
        NNumber parsed;
        if (parsed.SetValue(*text))
            count = parsed;
    }
    else if (entries.IsNumeric())
        count = entries.GetNumber();
    if (!count)
        return CVodirNetLeaderboard();
    return CVodirNetFactory::MakeLeaderboard(*name, count->GetUInt64(), method);
}

VodirNetErr CLeaderboardsResponder::parseLeaderboardArrays(const NData& body, std::vector<CVodirNetLeaderboard>& boards)
{
    const NVariant decoded = NJSONEncoder::Decode(body);
    const NDictionary* root = decoded.GetValue<NDictionary>();
    if (root == nullptr)
        return kKNetErr_HTTPInvalidResponse;
    const NVariant listValue = root->GetValue("list");
    const NDictionary* list = listValue.GetValue<NDictionary>();
    if (list == nullptr)
        return kKNetErr_HTTPInvalidResponse;
    const NVariant summary = list->GetValue("leaderboard-summary");
    NArray elements;
    // A lone object is wrapped into a one-element array, so {"leaderboard-summary": {...}} and
    // {"leaderboard-summary": [{...}]} give the same boards.
    if (const NArray* array = summary.GetValue<NArray>())
        elements = *array;
    else if (summary.GetValue<NDictionary>() != nullptr)
        elements.AppendValue(summary);
    else
        return kKNetErr_HTTPInvalidResponse;
    for (size_t index = 0; index < elements.GetSize(); ++index)
    {
        const NVariant element = elements.GetValue(index);
        const NDictionary* object = element.GetValue<NDictionary>();
        // A non-object element is skipped rather than failing the whole list.
        if (object == nullptr)
            continue;
        CVodirNetLeaderboard board = parseLeaderboard(*object);
        if (board.mName.IsNotEmpty())
            boards.push_back(std::move(board));
    }
    // The result is success even when no element yielded a usable board.
    return kKNetErr_None;
}

void CLeaderboardsResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardsDownloaded_t& result)
{
    std::vector<CVodirNetLeaderboard> boards;
    // Every error return in parseLeaderboardArrays comes before any board is appended, so `boards`
    // is empty on error.
    result.mError = parseLeaderboardArrays(reply.body, boards);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Unusable leaderboard list (%u bytes)", unsigned(reply.body.GetSize()));
    // This runs on error too, so an unusable reply replaces earlier parsed boards with an empty
    // list.
    mParsed = std::move(boards);
}
