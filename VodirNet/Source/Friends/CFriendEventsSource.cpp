/*
 * Listens to the logged-in user's friend event stream on the friendship module. BeginListening
 * must run first: it records the owning service, initialises the source, fills in the user id and
 * opens the stream. Each message is parsed into a list of typed event records. The list is shared
 * through a const shared_ptr inside one FriendEventsReceived_t, and stream errors travel the same
 * way without a list. Deliver fires a fresh trigger of the owner, binding its callback to the
 * empty handler first.
 */
#include "Friends/CFriendEventsSource.h"

#include "Friends/CVodirNetFactory.h"
#include "Friends/FriendsXML.h"
#include "Service/CVodirNetService.h"
#include "User/VodirNetUser.h"

#include <string>

CFriendEventsSource::CFriendEventsSource() : CVodirNetHttpEventSource("/users/{user_id}/events", kModuleURLFriendship)
{
}

CFriendEventsSource::~CFriendEventsSource()
{
    Shutdown();
}

void CFriendEventsSource::BeginListening(CVodirNetService* service)
{
    // Set before Open, so Deliver has a target from the first message on.
    mOwner = service;
    Init(service, "friends/events.txt");
    // The id is read once here, so the stream keeps the user who was logged in when listening
    // began.
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    Open();
}

void CFriendEventsSource::OnMessage(const NString&, const NString&, const NData& data)
{
    std::vector<NVariant> events;
    FriendEventsReceived_t record;
    // A decode failure still delivers a record, with the error and an empty list, because ParseXML
    // returns false before adding anything.
    record.mError = ParseXML(data, events) ? kKNetErr_None : kKNetErr_HTTPInvalidResponse;
    // Wrapped as a shared const list, so copies of the record share one vector.
    record.mEvents = std::make_shared<const std::vector<NVariant>>(std::move(events));
    Deliver(record);
}

void CFriendEventsSource::OnError(VodirNetErr error)
{
    FriendEventsReceived_t record;
    record.mError = error;
    // Carries only the error; mEvents keeps its default.
    Deliver(record);
}

void CFriendEventsSource::Deliver(const FriendEventsReceived_t& record)
{
    // Messages arriving before BeginListening are dropped.
    if (mOwner == nullptr)
        return;
    CVodirNetTrigger trigger = mOwner->CreateTrigger<FriendEventsReceived_t>();
    // The empty handler is bound, as VodirNetCallFacade does without a ref, before the record is
    // triggered.
    if (CVodirNetCallback<FriendEventsReceived_t>* callback = trigger.GetCallback<FriendEventsReceived_t>())
        CVodirNetCallback_base::BindEmpty(callback);
    CVodirNetService::TriggerCallback(trigger, record);
}

bool CFriendEventsSource::ParseXML(const NData& data, std::vector<NVariant>& events)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(data);
    if (document == nullptr)
    {
        mLogger.WriteLine("XML decoder failed. Is XML string valid?");
        return false;
    }
    events.clear();
    // Walks the document node's direct children; only "friendship-event" elements count.
    for (const auto& event : document->GetChildren())
    {
        if (!event->IsElement("friendship-event"))
            continue;
        const NXMLNode* typeNode = event->GetChildElement("type");
        const NXMLNode* nicknameNode = event->GetChildElement("nickname");
        const NXMLNode* dateNode = event->GetChildElement("date");
        // Type, nickname and date are required; the value elements are optional.
        if (typeNode == nullptr || nicknameNode == nullptr || dateNode == nullptr)
        {
            mLogger.WriteLine("Incomplete event attributes in XML.");
            continue;
        }
        const NString type = FriendsXML::GetAllText(typeNode);
        const CVodirNetUserID user(VodirNetIDConvertFromIDString(nicknameNode->GetElementAttribute("id")));
        const NString nickname = FriendsXML::GetAllText(nicknameNode);
        const NString date = FriendsXML::GetAllText(dateNode);
        // The date must be numeric, although it is not used further.
        if (user.GetID() == 0 || type.IsEmpty() || nickname.IsEmpty() || !FriendsXML::IsNumber(date))
        {
            mLogger.WriteLine("Couldn't find friend event attributes in XML.");
            continue;
        }
        // Only chat_request, availability_updated and friend_online use this text;
        // connect_request2 reads its value itself.
        const NString value = FriendsXML::GetAllText(event->GetChildElement("value"));

        // Both sides of an accepted request map to VodirNetFriendAdded_t, and both sides of an
        // unfriend map to VodirNetFriendRemoved_t.
        if (type == "friend_request_received")
            events.emplace_back(VodirNetFriendRequestReceived_t{kKNetErr_None, user, nickname});
        else if (type == "friend_request_accepted_sender" || type == "friend_request_accepted_receiver")
            events.emplace_back(VodirNetFriendAdded_t{kKNetErr_None, user, nickname});
        else if (type == "friend_request_rejected_receiver")
            events.emplace_back(FriendRequestRejected_t{kKNetErr_None, user});
        else if (type == "unfriend_initiator" || type == "unfriend_target")
            events.emplace_back(VodirNetFriendRemoved_t{kKNetErr_None, user});
        else if (type == "chat_request")
            events.emplace_back(VodirNetChatRequest_t{kKNetErr_None, user, nickname,
                                                      CVodirNetChatChannelID(VodirNetIDConvertFromIDString(value))});
        else if (type == "connect_request2")
            Parse_connect_request2(*event, user, nickname, events);
        else if (type == "nickname_updated")
            events.emplace_back(NicknameUpdated_t{kKNetErr_None, user, nickname});
        else if (type == "avatar_updated")
            events.emplace_back(AvatarUpdated_t{kKNetErr_None, user, nickname});
        else if (type == "availability_updated")
            events.emplace_back(VodirNetFriendAvailabilityUpdate_t{kKNetErr_None, user,
                                                                   CVodirNetFactory::ParseAvailability(value)});
        else if (type == "friend_online")
            events.emplace_back(VodirNetFriendLoggedIn_t{kKNetErr_None, user, nickname, value});
        else if (type == "friend_offline")
            events.emplace_back(VodirNetFriendLoggedOut_t{kKNetErr_None, user, nickname});
        else if (type == "public_lobby")
        {
            // The lobby id comes from "value2", not "value".
            const NString lobby = FriendsXML::GetAllText(event->GetChildElement("value2"));
            events.emplace_back(
                FriendLobbyUpdated_t{kKNetErr_None, user, CVodirNetLobbyID(VodirNetIDConvertFromIDString(lobby))});
        }
        // "friend_request_sent", "friend_request_rejected_sender", "connect_request", "dummy_event" and
        // unknown words carry nothing for this client.
    }
    // True even when no element produced an event.
    return true;
}

void CFriendEventsSource::Parse_connect_request2(const NXMLNode& event, CVodirNetUserID user,
                                                 const NString& nickname, std::vector<NVariant>& events)
{
    // The value is a comma-separated list of addresses; an empty list adds no event.
    const std::string list = FriendsXML::GetAllText(event.GetChildElement("value")).GetStdString();
    if (list.empty())
        return;
    std::vector<CVodirNetIPAddr> addresses;
    size_t start = 0;
    // Example: "a,b" yields the parts "a" and "b". "a," also yields an empty last part, which
    // fails to parse and is logged, because the loop runs while start equals the size.
    while (start <= list.size())
    {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string part = list.substr(start, comma - start);
        CVodirNetIPAddr address;
        if (CVodirNetIPAddr::ParseString(part.c_str(), address))
            addresses.push_back(address);
        else
            mLogger.WriteLine("Failed parsing address from connect_request2 event: \"%s\"", part.c_str());
        start = comma + 1;
    }
    // The event is added only when CVodirNetUserAddress judges the parsed addresses valid.
    CVodirNetUserAddress endpoints(addresses);
    if (endpoints.mValid)
        events.emplace_back(VodirNetFriendConnectionRequest_t{kKNetErr_None, user, nickname, std::move(endpoints)});
}
