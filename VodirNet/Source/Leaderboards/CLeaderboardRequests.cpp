/*
 * Three leaderboard requests (create a board, download a range of entries, submit a score), each
 * built on the typed HTTP responder. Each entry point refuses when busy, without a client or for
 * an unusable name. It then records its inputs under the state lock, sets the address and the
 * body, calls Run and returns the callback that later carries the result. OnStart copies the
 * recorded inputs into the pending result. OnSuccess runs the static ReadReply, which decodes the
 * JSON body and checks every field before anything is copied out, so a malformed answer only sets
 * an error.
 */
#include "Leaderboards/CLeaderboardRequests.h"

#include "Leaderboards/CLeaderboardsResponder.h"

#include "NArray.h"
#include "NJSONEncoder.h"
#include "NNumber.h"
#include "NVariant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{
// Accepts a number given either as a JSON number or as text; text that does not parse, or any
// other type, yields nothing rather than zero.
std::optional<NNumber> ReadVariantNumber(const NVariant& value)
{
    if (const NString* text = value.GetValue<NString>())
    {
        NNumber parsed;
        if (parsed.SetValue(*text))
            return parsed;
        return std::nullopt;
    }
    if (value.IsNumeric())
        return value.GetNumber();
    return std::nullopt;
}

// A whole number within 32 bits; fractions and anything larger are refused rather than cut or saturated.
std::optional<int32_t> ReadInt32(const NVariant& value)
{
    const std::optional<NNumber> number = ReadVariantNumber(value);
    if (!number)
        return std::nullopt;
    if (number->IsInteger())
    {
        // Negative integers are read as int64, so -3000000000 is compared and refused instead of
        // wrapping into range.
        if (number->IsNegative())
        {
            const int64_t signedValue = number->GetInt64();
            if (signedValue < std::numeric_limits<int32_t>::min())
                return std::nullopt;
            return int32_t(signedValue);
        }
        // Non-negative integers are read as uint64, so 2147483648 is refused instead of turning
        // negative.
        const uint64_t unsignedValue = number->GetUInt64();
        if (unsignedValue > uint64_t(std::numeric_limits<int32_t>::max()))
            return std::nullopt;
        return int32_t(unsignedValue);
    }
    // A real such as 12.0 passes and 12.5 is refused; the range test is negated so that NaN, which
    // fails every comparison, is refused too.
    const double real = number->GetFloat64();
    if (!(real >= double(std::numeric_limits<int32_t>::min()) && real <= double(std::numeric_limits<int32_t>::max())) ||
        std::trunc(real) != real)
        return std::nullopt;
    return int32_t(real);
}

// Only a JSON boolean or the exact texts "true" and "false"; "1", "TRUE" and numbers give nothing.
std::optional<bool> ReadBool(const NVariant& value)
{
    if (const bool* flag = value.GetValue<bool>())
        return *flag;
    if (const NString* text = value.GetValue<NString>())
    {
        if (*text == "true")
            return true;
        if (*text == "false")
            return false;
    }
    return std::nullopt;
}

// The object under `key` of the decoded body's root.
std::optional<NDictionary> RootObject(const NData& body, const char* key)
{
    // Not JSON, a root that is not an object, or a key that is missing or not an object all give
    // nullopt; the found object is returned as a copy.
    const NVariant decoded = NJSONEncoder::Decode(body);
    const NDictionary* root = decoded.GetValue<NDictionary>();
    if (root == nullptr)
        return std::nullopt;
    const NVariant inner = root->GetValue(key);
    if (const NDictionary* object = inner.GetValue<NDictionary>())
        return *object;
    return std::nullopt;
}

NData Form(const NDictionary& fields)
{
    return CClientHTTP::GetPostDataForDictionary(fields);
}
} // namespace

bool VodirNetIsUsableLeaderboardName(const NString& name)
{
    // "." and ".." would be taken as path steps once in the address.
    return name.IsNotEmpty() && name != "." && name != "..";
}

// Create.

CCreateLeaderboardResponder::CCreateLeaderboardResponder()
    : CVodirNetHttpResponder<VodirNetLeaderboardCreated_t>("/games/{game}/leaderboards.json", kModuleURLLeaderboards,
                                                           kHTTPMethodPOST, false)
{
}

CCreateLeaderboardResponder::~CCreateLeaderboardResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLeaderboardCreated_t>* CCreateLeaderboardResponder::Create(CVodirNetService* service,
                                                                                     const NString& name,
                                                                                     VodirNetSortMethod sort)
{
    // The checks come before any state changes, so a refused call leaves the previous name and
    // answer as they were.
    if (IsBusy() || mClient == nullptr || !VodirNetIsUsableLeaderboardName(name))
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mName = name;
        // Clears the last answer, so GetCreated shows an empty name until this request succeeds.
        mCreated = CVodirNetLeaderboard();
    }
    NDictionary fields;
    fields.SetValue("id", NVariant(name));
    fields.SetValue("order", NVariant(NString(sort == kVodirNetSortLowest ? "LOWEST" : "HIGHEST")));
    SetContentKind(0);
    mClient->SetMessageBodyBuffer(Form(fields));
    Run(service);
    return GetCallback();
}

CVodirNetLeaderboard CCreateLeaderboardResponder::GetCreated() const
{
    StNMutex hold(mStateLock);
    return mCreated;
}

VodirNetErr CCreateLeaderboardResponder::ReadReply(const NData& body, CVodirNetLeaderboard& board)
{
    const std::optional<NDictionary> summary = RootObject(body, "leaderboard-summary");
    if (!summary)
        return kKNetErr_HTTPInvalidResponse;
    board = CLeaderboardsResponder::parseLeaderboard(*summary);
    // An answer whose parsed board has no name counts as unreadable, just like a missing summary.
    return board.mName.IsNotEmpty() ? kKNetErr_None : kKNetErr_HTTPInvalidResponse;
}

void CCreateLeaderboardResponder::OnStart(CVodirNetService* service)
{
    CVodirNetHttpResponder<VodirNetLeaderboardCreated_t>::OnStart(service);
    StNMutex hold(mStateLock);
    // The requested name goes into the result at start, so the result still names the board when
    // OnSuccess rejects the answer.
    mResult.mLeaderboard.mName = mName;
}

void CCreateLeaderboardResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardCreated_t& result)
{
    CVodirNetLeaderboard board;
    result.mError = ReadReply(reply.body, board);
    if (result.mError != kKNetErr_None)
    {
        mLogger.WriteLine("Unusable answer to the creation of \"%s\"", mName.GetUTF8());
        return;
    }
    mCreated = board;
    result.mLeaderboard = board;
    mLogger.WriteLine("Created \"%s\"", board.mName.GetUTF8());
}

// Entries.

CDownloadEntriesResponder::CDownloadEntriesResponder()
    : CVodirNetHttpResponder<VodirNetLeaderboardsDownloadedEntries_t>(
          "/games/{game}/leaderboards/{leaderboard}/entries.json", kModuleURLLeaderboards, kHTTPMethodGET, true)
{
}

CDownloadEntriesResponder::~CDownloadEntriesResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLeaderboardsDownloadedEntries_t>* CDownloadEntriesResponder::Download(
    CVodirNetService* service, const NString& name, uint64_t handle, uint32_t firstRank, uint32_t count)
{
    // Ranks start at 1, so a first rank of 0 and an empty range are refused before anything is
    // sent.
    if (IsBusy() || mClient == nullptr || !VodirNetIsUsableLeaderboardName(name) || firstRank == 0 || count == 0)
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mName = name;
        mHandle = handle;
        // A fresh empty list replaces the last answer's; callers already holding the old shared
        // list keep it unchanged.
        mEntries = std::make_shared<const std::vector<VodirNetLeaderboardEntry_t>>();
    }
    mAddress.SetString("leaderboard", name);
    mAddress.AddParam("start", NString(std::to_string(firstRank)));
    mAddress.AddParam("count", NString(std::to_string(count)));
    mClient->SetMessageBodyBuffer(NData());
    Run(service);
    return GetCallback();
}

VodirNetLeaderboardEntries CDownloadEntriesResponder::GetEntries() const
{
    StNMutex hold(mStateLock);
    // Never returns null: a null member is answered with an empty list.
    return mEntries != nullptr ? mEntries : std::make_shared<const std::vector<VodirNetLeaderboardEntry_t>>();
}

VodirNetErr CDownloadEntriesResponder::ReadReply(const NData& body, std::vector<VodirNetLeaderboardEntry_t>& entries,
                                                 uint64_t& total)
{
    const std::optional<NDictionary> list = RootObject(body, "leaderboard-entries");
    if (!list)
        return kKNetErr_HTTPInvalidResponse;
    const NVariant listed = list->GetValue("entry");
    NArray elements;
    // A single entry may come as a bare object instead of a one-element array, and both become the
    // same list; a missing "entry" leaves the list empty.
    if (const NArray* array = listed.GetValue<NArray>())
        elements = *array;
    else if (listed.GetValue<NDictionary>() != nullptr)
        elements.AppendValue(listed);
    else if (listed.IsValid())
        return kKNetErr_HTTPInvalidResponse; // an empty board may leave the key out
    for (size_t index = 0; index < elements.GetSize(); ++index)
    {
        const NVariant element = elements.GetValue(index);
        const NDictionary* object = element.GetValue<NDictionary>();
        if (object == nullptr)
            continue;
        // A user id that is missing, not a number, does not convert or is 0 marks the row
        // unusable; such rows, non-objects, ranks below 1 and scores outside 32 bits are skipped
        // without failing the reply.
        const std::optional<NNumber> user = ReadVariantNumber(object->GetValue("user-id"));
        const uint32_t id = user ? VodirNetIDFromNumber(*user).value_or(0) : 0;
        const std::optional<int32_t> rank = ReadInt32(object->GetValue("rank"));
        const std::optional<int32_t> score = ReadInt32(object->GetValue("score"));
        if (id == 0 || !rank || *rank < 1 || !score)
            continue;
        VodirNetLeaderboardEntry_t entry;
        entry.mUserID = CVodirNetUserID(id);
        entry.mGlobalRank = *rank;
        entry.mScore = *score;
        if (const NString* nickname = object->GetValue("nickname").GetValue<NString>())
            entry.mNickname = *nickname;
        entries.push_back(std::move(entry));
    }
    // The board holds at least what was listed.
    const std::optional<NNumber> count = ReadVariantNumber(list->GetValue("total"));
    const std::optional<uint64_t> read = count ? VodirNetID64FromNumber(*count) : std::nullopt;
    // For example, "total": 3 with 5 usable rows gives 5; a missing or unreadable total gives the
    // row count.
    total = std::max<uint64_t>(read.value_or(0), entries.size());
    return kKNetErr_None;
}

void CDownloadEntriesResponder::OnStart(CVodirNetService* service)
{
    CVodirNetHttpResponder<VodirNetLeaderboardsDownloadedEntries_t>::OnStart(service);
    StNMutex hold(mStateLock);
    mResult.mLeaderboard = mName;
    // The caller's handle goes into the result's mEntries field; the rows themselves stay here and
    // are read through GetEntries.
    mResult.mEntries = mHandle;
}

void CDownloadEntriesResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardsDownloadedEntries_t& result)
{
    std::vector<VodirNetLeaderboardEntry_t> entries;
    uint64_t total = 0;
    result.mError = ReadReply(reply.body, entries, total);
    if (result.mError != kKNetErr_None)
    {
        mLogger.WriteLine("Unusable entries of \"%s\" (%u bytes)", mName.GetUTF8(), unsigned(reply.body.GetSize()));
        return;
    }
    // Count, total and list are set only after ReadReply succeeds, so a bad answer leaves the
    // empty list that Download installed.
    result.mEntryCount = uint32_t(entries.size());
    result.mTotalEntries = total;
    mEntries = std::make_shared<const std::vector<VodirNetLeaderboardEntry_t>>(std::move(entries));
    mLogger.WriteLine("Success: %u entries", result.mEntryCount);
}

// Submit.

CSubmitScoreResponder::CSubmitScoreResponder()
    : CVodirNetHttpResponder<VodirNetLeaderboardScoreSubmitted_t>(
          "/games/{game}/leaderboards/{leaderboard}/entries.json", kModuleURLLeaderboards, kHTTPMethodPOST, false)
{
}

CSubmitScoreResponder::~CSubmitScoreResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLeaderboardScoreSubmitted_t>* CSubmitScoreResponder::Submit(
    CVodirNetService* service, const NString& name, int32_t score, VodirNetLeaderboardUploadMethod method)
{
    if (IsBusy() || mClient == nullptr || !VodirNetIsUsableLeaderboardName(name))
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mName = name;
    }
    mAddress.SetString("leaderboard", name);
    NDictionary fields;
    // The score is sent as decimal text, with a leading minus when it is negative.
    fields.SetValue("score", NVariant(NString(std::to_string(score))));
    // Any method other than force update is sent as "KEEP_BEST".
    fields.SetValue("method",
                    NVariant(NString(method == kVodirNetLeaderboardForceUpdate ? "FORCE_UPDATE" : "KEEP_BEST")));
    SetContentKind(0);
    mClient->SetMessageBodyBuffer(Form(fields));
    Run(service);
    return GetCallback();
}

VodirNetErr CSubmitScoreResponder::ReadReply(const NData& body, VodirNetLeaderboardScoreSubmitted_t& result)
{
    const std::optional<NDictionary> entry = RootObject(body, "leaderboard-entry");
    if (!entry)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<int32_t> score = ReadInt32(entry->GetValue("score"));
    const std::optional<int32_t> rank = ReadInt32(entry->GetValue("rank"));
    const NVariant previousValue = entry->GetValue("previous-rank");
    // An absent "previous-rank" means no earlier rank (0) and an absent "changed" means false;
    // present but unreadable values fail the reply, for example "changed": "yes" or
    // "previous-rank": -1.
    const std::optional<int32_t> previous = previousValue.IsValid() ? ReadInt32(previousValue) : int32_t(0);
    const NVariant changedValue = entry->GetValue("changed");
    const std::optional<bool> changed = changedValue.IsValid() ? ReadBool(changedValue) : false;
    if (!score || !rank || *rank < 1 || !previous || *previous < 0 || !changed)
        return kKNetErr_HTTPInvalidResponse;
    result.mScore = *score;
    result.mGlobalRankNew = *rank;
    result.mGlobalRankPrevious = *previous;
    result.mScoreChanged = *changed;
    return kKNetErr_None;
}

void CSubmitScoreResponder::OnStart(CVodirNetService* service)
{
    CVodirNetHttpResponder<VodirNetLeaderboardScoreSubmitted_t>::OnStart(service);
    StNMutex hold(mStateLock);
    mResult.mLeaderboard = mName;
}

void CSubmitScoreResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLeaderboardScoreSubmitted_t& result)
{
    // ReadReply writes into the result only after every check passes, so on failure the score and
    // ranks keep what they held.
    result.mError = ReadReply(reply.body, result);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Unusable answer to the score for \"%s\"", mName.GetUTF8());
    else
        mLogger.WriteLine("Score %d on \"%s\", rank %d", result.mScore, mName.GetUTF8(), result.mGlobalRankNew);
}
