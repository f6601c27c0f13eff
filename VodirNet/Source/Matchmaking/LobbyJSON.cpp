/*
 * Converts between the lobby service's JSON bodies and the client's lobby records. Readers decode
 * a body to a root dictionary and treat a missing or non-object root as empty. Fields are read
 * through small helpers that accept either a typed value or its string form. Ids come back as zero
 * when absent or out of range, and the readers reject or skip such entries. Builders place one
 * dictionary under a single top-level key and encode it to JSON text. Visibility travels as one of
 * four words and is stored as that word's index, and TranslateVisibilitySetting converts in both
 * directions.
 */
#include "Matchmaking/LobbyJSON.h"

#include "Http/CHTTPLogger.h"
#include "Types/CVodirNetIDBase.h"
#include "Util/CVodirNetTimeUtils.h"

#include "NDictionary.h"
#include "NJSONEncoder.h"
#include "NNumber.h"

#include <optional>

namespace
{
// The index of each word is the stored visibility value, from 0 for "public" to 3 for "invisible";
// TranslateVisibilitySetting relies on exactly four entries.
const char* const kVisibilityWords[] = {"public", "friends_only", "private", "invisible"};

NDictionary Root(const NData& body)
{
    const NVariant value = NJSONEncoder::Decode(body);
    const NDictionary* root = value.GetValue<NDictionary>();
    // Invalid JSON or a non-object top level gives an empty dictionary, so every later lookup
    // finds nothing.
    return root != nullptr ? *root : NDictionary();
}

// A copy: the values read from a dictionary are temporaries.
std::optional<NDictionary> Dict(const NVariant& value)
{
    if (const NDictionary* dictionary = value.GetValue<NDictionary>())
        return *dictionary;
    return std::nullopt;
}

// A number, or a string that reads as one.
std::optional<NNumber> Number(const NVariant& value)
{
    // A string such as "42" is parsed; a string that does not parse fails rather than reading as
    // zero.
    if (const auto* text = value.GetValue<NString>())
    {
        NNumber number;
        if (!number.SetValue(*text))
            return std::nullopt;
        return number;
    }
    if (value.IsNumeric())
        return value.GetNumber();
    return std::nullopt;
}

// A non-zero 32-bit id.
uint32_t ID(const NVariant& value)
{
    // Out of range is no id, not the largest one.
    const std::optional<NNumber> number = Number(value);
    return number ? VodirNetIDFromNumber(*number).value_or(0) : 0;
}

std::optional<NString> Text(const NVariant& value)
{
    // Strings pass through, booleans become "true" or "false", and numbers become their string
    // form, so a property of 5 and one of "5" read the same.
    if (const auto* text = value.GetValue<NString>())
        return *text;
    if (const auto* flag = value.GetValue<bool>())
        return NString(*flag ? "true" : "false");
    if (value.IsNumeric())
        if (const std::optional<NNumber> number = value.GetNumber())
            return number->GetString();
    return std::nullopt;
}

std::optional<bool> Bool(const NVariant& value)
{
    if (const auto* flag = value.GetValue<bool>())
        return *flag;
    // A string counts as true only when it is exactly "true"; "1" or "True" read as false, and a
    // number is not a boolean at all.
    if (const auto* text = value.GetValue<NString>())
        return *text == "true";
    return std::nullopt;
}

std::optional<VodirNetLobbyProperties> Properties(const NVariant& value)
{
    const std::optional<NDictionary> dictionary = Dict(value);
    if (!dictionary)
        return std::nullopt;
    VodirNetLobbyProperties properties;
    for (const auto& [key, item] : *dictionary)
    {
        // Values that are not text-like, and empty strings, are dropped one by one instead of
        // failing the whole dictionary.
        const std::optional<NString> text = Text(item);
        if (text && !text->IsEmpty())
            properties[key] = *text;
    }
    return properties;
}

NDictionary ToDictionary(const VodirNetLobbyProperties& properties)
{
    NDictionary dictionary;
    for (const auto& [key, value] : properties)
        dictionary.SetValue(key, NVariant(value));
    return dictionary;
}

void Log(CHTTPLogger* log, const char* format, uint32_t lobby)
{
    if (log != nullptr)
        log->WriteLine(format, lobby);
}
} // namespace

namespace LobbyJSON
{
bool TranslateVisibilitySetting(uint32_t& value, NString& word)
{
    // With an empty word this converts value to word: value 1 gives "friends_only", and a value
    // above 3 fails and leaves word empty. With a word it converts back: "private" sets value to
    // 2, and an unknown word fails and leaves value unchanged.
    if (word.IsEmpty())
    {
        if (value > 3)
            return false;
        word = kVisibilityWords[value];
        return true;
    }
    for (uint32_t index = 0; index < 4; ++index)
        if (word == kVisibilityWords[index])
        {
            value = index;
            return true;
        }
    return false;
}

VodirNetErr ReadLobbyEvent(const NData& data, std::vector<NVariant>& events, CHTTPLogger* log, uint32_t lobby)
{
    const NDictionary root = Root(data);
    // A missing or non-dictionary "lobby-event" is a malformed response, while an empty one means
    // no event yet and asks the caller to try again.
    const std::optional<NDictionary> event = Dict(root.GetValue("lobby-event"));
    if (!event)
    {
        Log(log, "Error when parsing event for lobbyID %u", lobby);
        return kKNetErr_HTTPInvalidResponse;
    }
    if (event->IsEmpty())
        return kKNetErr_Again;

    const CVodirNetLobbyEventID eventID(ID(event->GetValue("event_id")));
    const std::optional<NString> type = Text(event->GetValue("type"));
    const std::optional<NDictionary> parameters = Dict(event->GetValue("parameters"));
    // The type must be a real JSON string, not a number or boolean that Text would also turn into
    // text.
    bool read = eventID.GetID() != 0 && type.has_value() && event->GetValue("type").IsType<NString>() &&
                parameters.has_value();
    NVariant record;
    if (read)
    {
        // Both ids are read for every event type, and each branch checks only the ones it needs,
        // so join-requested works without join_request_id.
        const CVodirNetUserID user(ID(parameters->GetValue("user_id")));
        const CVodirNetLobbyEventID joinRequest(ID(parameters->GetValue("join_request_id")));
        if (*type == "join-requested")
        {
            read = user.GetID() != 0;
            record = LobbyEvent_JoinRequested{eventID, user};
        }
        else if (*type == "join-complete")
        {
            read = user.GetID() != 0 && joinRequest.GetID() != 0;
            record = LobbyEvent_JoinComplete{eventID, user, joinRequest};
        }
        else if (*type == "join-failed")
        {
            read = user.GetID() != 0 && joinRequest.GetID() != 0;
            record = LobbyEvent_JoinFailed{eventID, user, joinRequest};
        }
        else if (*type == "left-lobby")
        {
            const std::optional<NString> reason = Text(parameters->GetValue("reason"));
            read = user.GetID() != 0 && reason.has_value();
            // The reason must be present but may be empty; the fallback only reaches a record that
            // is then discarded.
            record = LobbyEvent_LeftLobby{eventID, user, reason.value_or(NString())};
        }
        else if (*type == "lobby-updated")
        {
            const CVodirNetLobbyID named(ID(parameters->GetValue("lobby_id")));
            read = named.GetID() != 0;
            // Lobby-updated and chat-initiated events carry no user, so their user id stays empty.
            record = LobbyEvent_LobbyUpdated{eventID, CVodirNetUserID(), named};
        }
        else if (*type == "chat-initiated")
        {
            const NVariant stamp = parameters->GetValue("join_timestamp");
            // The timestamp must read as a number, but it is stored as received, which may be a
            // string.
            read = Number(stamp).has_value();
            record = LobbyEvent_ChatInitiated{eventID, CVodirNetUserID(), stamp};
        }
        else
            read = false;
    }
    if (!read)
    {
        Log(log, "Error when parsing event for lobbyID %u", lobby);
        return kKNetErr_HTTPInvalidResponse;
    }
    // Only a fully read event is appended, so events is unchanged on failure.
    events.push_back(record);
    if (log != nullptr)
        log->WriteLine("Success when parsing event \"%s\" for lobbyID %u", type->GetUTF8(), lobby);
    return kKNetErr_None;
}

VodirNetErr ReadInvites(const NData& body, const NString& gameCode, NDate& pollDate, std::vector<NVariant>& invites)
{
    const NDictionary root = Root(body);
    const std::optional<NDictionary> games = Dict(root.GetValue("user-lobby-invites"));
    // A missing "user-lobby-invites" key is malformed, but having no entry for this game code
    // simply means no invites.
    if (!games)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<NDictionary> lobbies = Dict(games->GetValue(gameCode));
    if (!lobbies)
        return kKNetErr_None;
    bool failed = false;
    for (const auto& [key, value] : *lobbies)
    {
        // Keys are lobby ids written as strings. A bad key or a non-dictionary entry marks the
        // batch failed, but the remaining lobbies are still read.
        const uint32_t lobby = VodirNetIDConvertFromIDString(key);
        const std::optional<NDictionary> entry = Dict(value);
        if (lobby == 0 || !entry)
        {
            failed = true;
            continue;
        }
        const NVariant listed = entry->GetValue("invites");
        // An entry without "invites" has no invites and is not an error.
        if (!listed.IsValid())
            continue;
        const std::optional<NDictionary> list = Dict(listed);
        if (!list)
        {
            failed = true;
            continue;
        }
        for (const auto& [inviteKey, inviteValue] : *list)
        {
            const std::optional<NDictionary> invite = Dict(inviteValue);
            if (!invite)
            {
                failed = true;
                continue;
            }
            const uint32_t sender = ID(invite->GetValue("sender_id"));
            const std::optional<NNumber> receiver = Number(invite->GetValue("receiver_id"));
            const std::optional<NNumber> inviteID = Number(invite->GetValue("invite_id"));
            const std::optional<NNumber> created = Number(invite->GetValue("created"));
            const std::optional<NNumber> updated = Number(invite->GetValue("updated"));
            const std::optional<NString> status = Text(invite->GetValue("status"));
            const std::optional<NString> nickname = Text(invite->GetValue("sender_nickname"));
            // The invite id must fit a 64-bit id. Receiver, updated and status are required but
            // are not stored in the record.
            const std::optional<uint64_t> invite64 = inviteID ? VodirNetID64FromNumber(*inviteID) : std::nullopt;
            if (sender == 0 || !receiver || !invite64 || !created || !updated || !status || !nickname)
            {
                failed = true;
                continue;
            }
            invites.emplace_back(VodirNetLobbyInviteReceived_t{kKNetErr_None, *invite64,
                                                                CVodirNetLobbyID(lobby), CVodirNetUserID(sender),
                                                                *nickname});
            // pollDate moves forward to the newest creation time seen and is never moved back; for
            // example, a poll date of 100 and invites created at 90 and 120 leave it at 120.
            const NDate when = CVodirNetTimeUtils::ToNDate(*created);
            if (when.GetTime() > pollDate.GetTime())
                pollDate = when;
        }
    }
    // Valid invites stay in invites even when the result reports failure.
    return failed ? kKNetErr_HTTPInvalidResponse : kKNetErr_None;
}

VodirNetErr ReadLobbyFetch(const NData& body, VodirNetLobbyInfo_t& info)
{
    const NDictionary root = Root(body);
    const std::optional<NDictionary> lobby = Dict(root.GetValue("lobby"));
    // A missing or empty lobby gives kKNetErr_Unknown rather than the malformed-response error.
    if (!lobby || lobby->IsEmpty())
        return kKNetErr_Unknown;
    // Fields are collected in read and copied to info only at the end, so any failure leaves info
    // untouched.
    VodirNetLobbyInfo_t read;
    const uint32_t host = ID(lobby->GetValue("host_user_id"));
    if (host == 0)
        return kKNetErr_HTTPInvalidResponse;
    const uint32_t id = ID(lobby->GetValue("lobby_id"));
    if (id == 0)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<NString> name = Text(lobby->GetValue("lobby_name"));
    if (!name)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<NNumber> players = Number(lobby->GetValue("number_of_players"));
    if (!players)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<NNumber> maxPlayers = Number(lobby->GetValue("max_players"));
    if (!maxPlayers)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<bool> password = Bool(lobby->GetValue("has_password"));
    if (!password)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<bool> chat = Bool(lobby->GetValue("has_chat"));
    if (!chat)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<VodirNetLobbyProperties> properties = Properties(lobby->GetValue("properties"));
    if (!properties)
        return kKNetErr_HTTPInvalidResponse;
    const std::optional<NDictionary> members = Dict(lobby->GetValue("user_properties"));
    if (!members)
        return kKNetErr_HTTPInvalidResponse;
    // Members whose properties are not a dictionary are skipped instead of failing the fetch.
    for (const auto& [key, value] : *members)
        if (const std::optional<VodirNetLobbyProperties> member = Properties(value))
            read.user_properties[key] = *member;
    std::optional<NString> visibilityWord = Text(lobby->GetValue("visibility"));
    uint32_t visibility = 0;
    // An empty word must be rejected here, because TranslateVisibilitySetting would treat it as a
    // request for the word of value 0 and succeed.
    if (!visibilityWord || visibilityWord->IsEmpty() || !TranslateVisibilitySetting(visibility, *visibilityWord))
        return kKNetErr_HTTPInvalidResponse;

    read.host_user_id = CVodirNetUserID(host);
    read.lobby_id = CVodirNetLobbyID(id);
    read.lobby_name = *name;
    read.number_of_players = players->GetUInt64();
    read.max_players = maxPlayers->GetUInt64();
    read.has_password = *password;
    read.has_chat = *chat;
    read.properties = *properties;
    read.visibility = visibility;
    info = read;
    return kKNetErr_None;
}

void ReadMembers(const NData& body, std::vector<CVodirNetUserID>& members)
{
    const NDictionary root = Root(body);
    const std::optional<NDictionary> list = Dict(root.GetValue("lobby-members"));
    if (!list)
        return;
    // Entries without a non-zero user_id are skipped, and members is appended to rather than
    // cleared.
    for (const auto& [key, value] : *list)
        if (const std::optional<NDictionary> entry = Dict(value))
            if (const uint32_t user = ID(entry->GetValue("user_id")); user != 0)
                members.emplace_back(user);
}

uint32_t ReadJoinEventID(const NData& body)
{
    // Returns 0 when the body has no usable "event-id".
    return ID(Root(body).GetValue("event-id"));
}

NString ReadAccountError(const NData& body, bool* present)
{
    // present tells a body without an account error apart from one whose error text is empty or
    // missing.
    const std::optional<NDictionary> error = Dict(Root(body).GetValue("vodir-account-error"));
    if (present != nullptr)
        *present = error.has_value();
    if (!error)
        return NString();
    return Text(error->GetValue("error")).value_or(NString());
}

NString BuildLobbyUpdate(const VodirNetLobbyInfo_t& info, const NString* password)
{
    NDictionary definition;
    definition.SetValue("lobby_name", NVariant(info.lobby_name));
    // Ids are sent as signed 64-bit numbers.
    definition.SetValue("host_user_id", NVariant(int64_t(info.host_user_id.GetID())));
    // The password is sent only when one is given and the lobby is marked as having one.
    if (password != nullptr && info.has_password)
        definition.SetValue("lobby_password", NVariant(*password));
    definition.SetValue("max_players", NVariant(int64_t(info.max_players)));
    definition.SetValue("properties", NVariant(ToDictionary(info.properties)));
    definition.SetValue("is_joinable", NVariant(info.is_joinable));
    uint32_t visibility = info.visibility;
    NString word;
    // Turns the stored index into its word, so 2 becomes "private".
    TranslateVisibilitySetting(visibility, word);
    definition.SetValue("visibility", NVariant(word));
    NDictionary body;
    body.SetValue("lobby-definition", NVariant(definition));
    return NJSONEncoder::Encode(NVariant(body));
}

NString BuildJoinRequest(CVodirNetUserID user, int32_t timeout, const NString* password)
{
    NDictionary request;
    request.SetValue("user_id", NVariant(int64_t(user.GetID())));
    request.SetValue("timeout", NVariant(int64_t(timeout)));
    // An empty password is left out of the request entirely.
    if (password != nullptr && !password->IsEmpty())
        request.SetValue("lobby_password", NVariant(*password));
    NDictionary body;
    body.SetValue("join-request", NVariant(request));
    return NJSONEncoder::Encode(NVariant(body));
}

NString BuildLeaveRequest(CVodirNetUserID user)
{
    NDictionary request;
    request.SetValue("user_id", NVariant(int64_t(user.GetID())));
    NDictionary body;
    body.SetValue("leave-request", NVariant(request));
    return NJSONEncoder::Encode(NVariant(body));
}

NString BuildInvite(CVodirNetUserID sender, CVodirNetUserID receiver)
{
    NDictionary definition;
    definition.SetValue("sender_id", NVariant(int64_t(sender.GetID())));
    definition.SetValue("receiver_id", NVariant(int64_t(receiver.GetID())));
    NDictionary body;
    body.SetValue("lobby-invite-definition", NVariant(definition));
    return NJSONEncoder::Encode(NVariant(body));
}

NString BuildMemberProperties(const VodirNetLobbyProperties& properties)
{
    NDictionary body;
    // Properties use the same encoding as in the lobby definition, placed under
    // "lobby-properties".
    body.SetValue("lobby-properties", NVariant(ToDictionary(properties)));
    return NJSONEncoder::Encode(NVariant(body));
}
} // namespace LobbyJSON
