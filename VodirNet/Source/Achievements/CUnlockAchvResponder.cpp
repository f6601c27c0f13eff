/*
 * Posts unlocks for a user as a form-encoded body and parses the reply into the achievements the
 * service confirms. Unlock sends bare ids through CClientHTTP's list encoding, while UnlockDates
 * sends the body from BuildPostData, with client_time and each achievement's unlock_time. Both
 * clear the previous reply under mStateLock before Run, and the owner collects the parsed reply
 * from TakeReplySet once the request completes.
 */
#include "Achievements/CUnlockAchvResponder.h"

#include "Network/CClientHTTP.h"

#include "NDate.h"

namespace
{
// Unreserved characters stay, every other byte becomes %XX.
void AppendFormEncoded(std::string& out, const NString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Each byte of the string's storage is encoded on its own, so a multibyte character becomes
    // several %XX groups. Example: a space becomes %20.
    for (unsigned char c : text.GetStdString())
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += char(c);
        else
        {
            out += '%';
            // High nibble first, in upper-case hex.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}
} // namespace

CUnlockAchvResponder::CUnlockAchvResponder()
    : CVodirNetHttpResponder<VodirNetAchievementsUploaded_t>("/games/{game}/users/{user}/unlocked.xml",
                                                             kModuleURLAchievements, kHTTPMethodPOST, true)
{
}

CUnlockAchvResponder::~CUnlockAchvResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetAchievementsUploaded_t>* CUnlockAchvResponder::Unlock(CVodirNetService* service,
                                                                                const std::vector<NString>& ids,
                                                                                CVodirNetUserID user)
{
    if (IsBusy())
        return nullptr;
    // A list whose ids are all empty counts as nothing to send.
    bool any = false;
    for (const NString& id : ids)
        any = any || id.IsNotEmpty();
    if (!any)
    {
        // Nothing to send: the caller still gets its one result.
        OnStart(service);
        {
            StNMutex hold(mStateLock);
            mResult.mError = kKNetErr_None;
        }
        CVodirNetCallback<VodirNetAchievementsUploaded_t>* callback = GetCallback();
        OnEnd();
        return callback;
    }
    {
        // Emptied before the start: the reply may come back before Run returns.
        StNMutex hold(mStateLock);
        mReply.Clear();
    }
    // The body has to be on the client before Run starts the request.
    if (mClient != nullptr)
        mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForStringList("id", ids, false));
    mAddress.SetUInt64("user", user.GetID());
    Run(service);
    return GetCallback();
}

CVodirNetCallback<VodirNetAchievementsUploaded_t>* CUnlockAchvResponder::UnlockDates(
    CVodirNetService* service, const CVodirNetAchievementDict& achievements, CVodirNetUserID user)
{
    if (achievements.IsEmpty() || IsBusy())
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mReply.Clear();
    }
    if (mClient != nullptr)
        mClient->SetMessageBodyBuffer(BuildPostData(achievements));
    mAddress.SetUInt64("user", user.GetID());
    Run(service);
    return GetCallback();
}

void CUnlockAchvResponder::AppendParam(std::string& body, const NString& key, const NString& value)
{
    // Pairs are joined with '&' and the first pair has none. Example: an empty body given key id
    // and value "a b" becomes id=a%20b.
    if (!body.empty())
        body += '&';
    AppendFormEncoded(body, key);
    body += '=';
    AppendFormEncoded(body, value);
}

void CUnlockAchvResponder::AppendAchievement(std::string& body, const CVodirNetXMLAchievement& achievement)
{
    AppendParam(body, "id", achievement.GetID());
    // The date goes out in the service's time form as a decimal string.
    AppendParam(body, "unlock_time", NString(std::to_string(CVodirNetXMLAchievement::ToServerTime(achievement.GetDate()))));
}

NData CUnlockAchvResponder::BuildPostData(const CVodirNetAchievementDict& achievements)
{
    std::string body;
    // client_time comes first, stamped with the current date; the achievements follow in the map's
    // iteration order, e.g. client_time=T&id=a&unlock_time=U&id=b&unlock_time=V.
    AppendParam(body, "client_time", NString(std::to_string(CVodirNetXMLAchievement::ToServerTime(NDate()))));
    for (const auto& [id, achievement] : achievements.GetMap())
        AppendAchievement(body, achievement);
    return NData(body.size(), body.data());
}

CVodirNetAchievementDict CUnlockAchvResponder::TakeReplySet()
{
    StNMutex hold(mStateLock);
    CVodirNetAchievementDict taken;
    taken.GetMap().swap(mReply.GetMap());
    return taken;
}

void CUnlockAchvResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsUploaded_t& result)
{
    // A parse failure stays in the result's error and is logged with the body size.
    result.mError = mReply.FromXMLData(reply.body);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Unreadable unlock reply (%u bytes)", unsigned(reply.body.GetSize()));
}
