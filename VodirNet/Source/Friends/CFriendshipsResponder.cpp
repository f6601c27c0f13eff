/*
 * Downloads a user's friend list from the friendship module as XML. GetFriends is refused while
 * busy or when ShouldReconnect(true) says no. It clears the kept profiles under the lock and runs
 * the request. Parse reads the "friendships" root: a numeric "timestamp" element becomes
 * result.mTimestamp, and each complete "friendship" element becomes a profile built by
 * CVodirNetFactory in mProfiles. The result reports the profile count, or the invalid-response
 * error with a count of 0.
 */
#include "Friends/CFriendshipsResponder.h"

#include "Friends/CVodirNetFactory.h"
#include "Friends/FriendsXML.h"
#include "Util/CVodirNetTimeUtils.h"

CFriendshipsResponder::CFriendshipsResponder()
    : CVodirNetHttpResponder<VodirNetFriendshipsDownloaded_t>("/friendships/{user_id}.xml", kModuleURLFriendship,
                                                              kHTTPMethodGET, true)
{
    SetRetryDelay(2);
}

CFriendshipsResponder::~CFriendshipsResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* CFriendshipsResponder::GetFriends(CVodirNetService* service,
                                                                                     CVodirNetUserID user)
{
    // ShouldReconnect(true) is a second gate besides IsBusy; either one makes the call return
    // null.
    if (IsBusy() || !ShouldReconnect(true))
        return nullptr;
    mAddress.SetUInt64("user_id", user.GetID());
    {
        StNMutex hold(mStateLock);
        // Cleared under the lock before Run, so the old list does not show while the request runs.
        mProfiles.clear();
    }
    Run(service);
    return GetCallback();
}

void CFriendshipsResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetFriendshipsDownloaded_t& result)
{
    Parse(reply.body, reply.statusCode, result);
}

void CFriendshipsResponder::Parse(const NData& body, uint32_t status, VodirNetFriendshipsDownloaded_t& result)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "friendships");
    mLogger.WriteLine("Received friends (%lu)", static_cast<unsigned long>(status));
    // Without a root, mProfiles keeps what it held, empty after GetFriends, and the count is 0.
    if (root == nullptr)
    {
        mLogger.WriteLine("Couldn't find root \"friendships\" in XML.");
        result.mError = kKNetErr_HTTPInvalidResponse;
        result.mFriendCount = 0;
        return;
    }

    mProfiles.clear();
    for (const auto& child : root->GetChildren())
    {
        if (!child->IsElement())
            continue;
        // Each child's text value is compared with the words "timestamp" and "friendship".
        const NString name = child->GetTextValue();
        bool known = false;
        if (name == "timestamp")
        {
            const NString text = child->GetElementContents();
            // A non-numeric timestamp leaves result.mTimestamp untouched and is logged as unknown.
            if (FriendsXML::IsNumber(text))
            {
                result.mTimestamp = CVodirNetTimeUtils::ToNDate(NNumber(text));
                known = true;
            }
        }
        else if (name == "friendship")
        {
            const NXMLNode* nicknameNode = child->GetChildElement("nickname");
            const NString idText = nicknameNode != nullptr ? nicknameNode->GetElementAttribute("id") : NString();
            const NString nickname = nicknameNode != nullptr ? nicknameNode->GetElementContents() : NString();
            const NString availability = FriendsXML::GetChildText(*child, "availability");
            const NString game = FriendsXML::GetChildText(*child, "game");
            const NString chat = FriendsXML::GetChildText(*child, "chat");
            const uint32_t id = VodirNetIDConvertFromIDString(idText);
            // Requires the nickname element, a nonzero id and a nonempty nickname; availability,
            // game and chat may be empty.
            if (nicknameNode != nullptr && id != 0 && !nickname.IsEmpty())
            {
                known = true;
                const NString invitesText = FriendsXML::GetChildText(*child, "lobby-invites");
                // Any word but "current_game" or "cross_game", including an empty one, means
                // nobody.
                VodirNetLobbyInvites invites = kVodirNetLobbyInvitesNobody;
                if (invitesText == "current_game")
                    invites = kVodirNetLobbyInvitesCurrentGame;
                else if (invitesText == "cross_game")
                    invites = kVodirNetLobbyInvitesCrossGame;
                CVodirNetLobbyID lobby;
                const NXMLNode* lobbies = child->GetChildElement("public-lobby");
                // Each public-lobby entry pairs a game ("first") with a lobby id ("second"), and
                // the last entry matching the friend's game wins. Example: game "g1" with entries
                // (g0, 5) and (g1, 9) gives lobby 9.
                if (!game.IsEmpty() && lobbies != nullptr)
                {
                    for (const auto& entry : lobbies->GetChildren())
                    {
                        if (!entry->IsElement())
                            continue;
                        const NXMLNode* first = entry->GetChildElement("first");
                        const NXMLNode* second = entry->GetChildElement("second");
                        if (first != nullptr && second != nullptr && first->GetElementContents() == game)
                            lobby = CVodirNetLobbyID(VodirNetIDConvertFromIDString(second->GetElementContents()));
                    }
                }
                mProfiles.push_back(CVodirNetFactory::MakeProfile(
                    CVodirNetUserID(id), nickname, CVodirNetFactory::ParseAvailability(availability), game,
                    chat == "enabled", invites, lobby));
                mLogger.WriteLine("Successfully parsed friend child node in XML: <%s, %s, %s, %s>", idText.GetUTF8(),
                                  nickname.GetUTF8(), availability.GetUTF8(), game.GetUTF8());
            }
        }
        // Friendship entries that fail the checks above are also logged here as unknown.
        if (!known)
            mLogger.WriteLine("Unknown child node in XML: %s", child->GetElementContents().GetUTF8());
    }
    result.mError = kKNetErr_None;
    // Every element is parsed before the success code is set, and the count is the number of
    // profiles kept.
    result.mFriendCount = mProfiles.size();
}
