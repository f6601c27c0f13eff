/*
 * Builds the form body of an account-service token request for the password, third-party and
 * refresh grants, sends it through the HTTP responder base, and turns the JSON reply into a
 * VodirNetLogin_t. The three public entry points check their own arguments, fill the grant fields
 * and hand off to RunLogin. RunLogin adds the scope, client version and delivery credential, then
 * sends. OnSuccess reads identity, tokens, scope, country, server time, module URLs and subscribed
 * files, while OnClientError maps the server's error codes to VodirNetErr values and collects
 * localised messages. Both finish in Validate, so a finished result either has a full identity or
 * none.
 */
#include "User/CLoginResponder.h"

#include "Core/CVodirNetCore.h"
#include "Http/CVodirNetHTTPUtil.h"
#include "Strings/CVodirLanguage.h"
#include "Types/CVodirNetIDBase.h"

#include "NArray.h"
#include "NJSONEncoder.h"
#include "NTimeUtilities.h"
#include "NVariant.h"

#include <optional>
#include <string>

namespace
{
// A credential counts only when both its key and its value are non-empty; every login entry point
// refuses to start without one.
bool HasDelivery(const VodirNetDelivery_t& delivery)
{
    return delivery.mKey.IsNotEmpty() && delivery.mValue.IsNotEmpty();
}

// The std::string is built from pointer and length, so the body needs no terminator.
NString BodyText(const NData& body)
{
    return NString(std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()));
}

// Splits on single spaces and drops empty pieces, so repeated, leading or trailing blanks yield no
// empty words: "a  b " gives {"a", "b"}, and an empty text gives no words. Only the space
// character separates; tabs stay inside words.
std::vector<NString> SplitAtBlanks(const NString& text)
{
    std::vector<NString> words;
    const std::string whole = text.GetStdString();
    size_t start = 0;
    // The <= lets the piece after the last blank still be examined; the npos break is what ends
    // the loop.
    while (start <= whole.size())
    {
        const size_t blank = whole.find(' ', start);
        const size_t end = blank == std::string::npos ? whole.size() : blank;
        if (end > start)
            words.emplace_back(whole.substr(start, end - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    return words;
}

// Only the nickname, access token and user id are wiped; the refresh token, scope and other fields
// stay as they were.
void ClearIdentity(VodirNetLogin_t& result)
{
    result.mNickname.Clear();
    result.mToken.Clear();
    result.mUserID.SetID(0);
}
} // namespace

// Token requests go out with SetSendToken(false); the refresh grant carries its refresh token in
// the form body instead.
CLoginResponder::CLoginResponder()
    : CVodirNetHttpResponder<VodirNetLogin_t>("/user-accounts/{version}/tokens", kModuleURLServer, kHTTPMethodPOST,
                                              false)
{
    SetSendToken(false);
}

CLoginResponder::~CLoginResponder()
{
    // Calling Shutdown from this destructor, before the base destructor runs, happens while this
    // class's overrides are still the ones virtual calls reach.
    Shutdown();
}

// Returns null without sending when the username, the password or a complete delivery credential
// is missing. RunLogin can still return null if a request is under way or there is no HTTP client.
CVodirNetCallback<VodirNetLogin_t>* CLoginResponder::Login(CVodirNetService* service, const NString& username,
                                                           const NString& password, bool offline,
                                                           const VodirNetDelivery_t& delivery)
{
    if (username.IsEmpty() || password.IsEmpty() || !HasDelivery(delivery))
        return nullptr;
    NDictionary fields;
    fields.SetValue(kDictKeyGrantType, NVariant(NString(kDictValPassword)));
    fields.SetValue(kDictKeyUsername, NVariant(username));
    // The password goes under kDictValPassword, whose text is also the grant_type value
    // "password", so one constant serves as both.
    fields.SetValue(kDictValPassword, NVariant(password));
    return RunLogin(service, offline, &delivery, fields);
}

CVodirNetCallback<VodirNetLogin_t>* CLoginResponder::LoginThirdParty(CVodirNetService* service, bool offline,
                                                                     const VodirNetDelivery_t& delivery)
{
    if (!HasDelivery(delivery))
        return nullptr;
    NDictionary fields;
    // No username or password is sent; the form holds the grant type plus what RunLogin adds.
    fields.SetValue(kDictKeyGrantType, NVariant(NString(kDictValThirdParty)));
    return RunLogin(service, offline, &delivery, fields);
}

CVodirNetCallback<VodirNetLogin_t>* CLoginResponder::RefreshToken(CVodirNetService* service,
                                                                  const NString& refreshToken, bool offline,
                                                                  const VodirNetDelivery_t& delivery)
{
    if (refreshToken.IsEmpty() || !HasDelivery(delivery))
        return nullptr;
    NDictionary fields;
    fields.SetValue(kDictKeyGrantType, NVariant(NString(kDictValRefreshToken)));
    // kDictValRefreshToken serves twice: as the grant_type value and as the name of the field
    // carrying the token.
    fields.SetValue(kDictValRefreshToken, NVariant(refreshToken));
    return RunLogin(service, offline, &delivery, fields);
}

CVodirNetCallback<VodirNetLogin_t>* CLoginResponder::RunLogin(CVodirNetService* service, bool offline,
                                                              const VodirNetDelivery_t* delivery,
                                                              NDictionary& fields)
{
    // Refuses while a request is in flight or when there is no HTTP client, since mClient receives
    // the body below.
    if (IsBusy() || GetClient() == nullptr)
        return nullptr;

    // Without a core service, no scope or client version is added, and the form carries only the
    // grant fields and the credential.
    if (const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>())
    {
        // The login code and the delivery method are joined by a space, with " offline" appended
        // when asked. For example, code "abc", method "xyz" and offline true give "abc xyz
        // offline".
        std::string scope = core->GetLoginCode().GetStdString() + " " + core->GetDeliveryMethod().GetStdString();
        if (offline)
            scope += " offline";
        if (!scope.empty())
            fields.SetValue(kDictKeyScope, NVariant(NString(scope)));
        // client_version is sent only when the core has a game version. The server can answer
        // old_client_version, which OnClientError maps.
        if (core->GetGameVersion().IsNotEmpty())
            fields.SetValue("client_version", NVariant(core->GetGameVersion()));
    }
    if (delivery != nullptr && delivery->mKey.IsNotEmpty())
    {
        // The credential is a secret: its field never reaches a log in the clear.
        CHTTPLogger::SetDeliveryCredentialKey(delivery->mKey);
        fields.SetValue(delivery->mKey, NVariant(delivery->mValue));
    }

    // The body is encoded from the finished dictionary before Run sends it; a field added after
    // this line would not be sent.
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(fields));
    Run(service);
    mLogger.WriteLine("Using the following dictionary to build POST request:");
    mLogger.WriteCensoredDictionary(fields);
    // Returns the callback of the request just started; its result arrives later, once the reply
    // has been handled.
    return GetCallback();
}

// Runs on every success reply that decodes to a JSON object, before Validate. The URLs are
// therefore replaced even when the login itself is then marked invalid.
void CLoginResponder::ParseModules(const NDictionary& modules)
{
    CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr)
        return;
    for (int32_t module = 0; module < kModuleURLCount; ++module)
        core->SetURL(ModuleURL_t(module), modules.GetValueString(core->GetModuleName(ModuleURL_t(module))));
}

// Only a result still marked kKNetErr_None can pass, and its token must also pass IsHeaderSafe. A
// result that arrives carrying an error goes straight to ClearIdentity.
void CLoginResponder::Validate(VodirNetLogin_t& result)
{
    if (result.mError == kKNetErr_None)
    {
        // The access token goes into the Authorization header of every later request.
        if (result.mNickname.IsNotEmpty() && result.mUserID.GetID() != 0 && result.mToken.IsNotEmpty() &&
            CVodirNetHTTPUtil::IsHeaderSafe(result.mToken))
            return;
        // Falls through to ClearIdentity, so a rejected success keeps no token, nickname or id,
        // though its refresh token and other parsed fields remain.
        result.mError = kKNetErr_HTTPInvalidResponse;
    }
    ClearIdentity(result);
}

// Fills the result field by field from the JSON root. Absent or mistyped fields come back empty or
// zero and are logged, and Validate at the end decides whether the login counts.
void CLoginResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLogin_t& result)
{
    mLogger.WriteLine("Received login success (200)");
    const NVariant decoded = NJSONEncoder::Decode(reply.body);
    const NDictionary* root = decoded.GetValue<NDictionary>();
    // A body that is not a JSON object gives kKNetErr_Unknown, and no module URLs or other fields
    // are read.
    if (root == nullptr)
    {
        mLogger.WriteLine("Vodir Account server returned invalid JSON. Notifying that the token cannot be parsed");
        result.mError = kKNetErr_Unknown;
        result.mNickname.Clear();
        result.mUserID.SetID(0);
        Validate(result);
        return;
    }

    result.mToken = root->GetValueString(kDictKeyAccessToken);
    mLogger.WriteLine(result.mToken.IsNotEmpty() ? "Parsed token" : "Couldn't parse token");

    result.mNickname = root->GetValueString(kDictKeyNickname);
    if (result.mNickname.IsNotEmpty())
        mLogger.WriteLine("Parsed nickname as: %s", result.mNickname.GetUTF8());
    else
        mLogger.WriteLine("Couldn't parse nickname");

    // A number out of range is no id (0 fails the login) rather than another user's.
    const std::optional<NNumber> userID = root->GetValue(kDictKeyUserId).GetNumber();
    // A missing or non-numeric value, and one that VodirNetIDFromNumber rejects, both end as 0,
    // which Validate turns into kKNetErr_HTTPInvalidResponse.
    result.mUserID.SetID(userID ? VodirNetIDFromNumber(*userID).value_or(0) : 0);
    if (result.mUserID.GetID() != 0)
        mLogger.WriteLine("Parsed user id as: %llu", static_cast<unsigned long long>(result.mUserID.GetID()));

    result.mRefreshToken = root->GetValueString(kDictKeyRefreshToken);
    mLogger.WriteLine(result.mRefreshToken.IsNotEmpty() ? "Parsed refresh token" : "Couldn't parse refresh token");

    // A scope such as "a b" becomes {"a", "b"}; the log line below joins the words back with
    // single spaces.
    result.mScope = SplitAtBlanks(root->GetValueString(kDictKeyScope));
    if (result.mScope.empty())
        mLogger.WriteLine("Couldn't parse scope");
    else
    {
        std::string joined;
        for (const NString& word : result.mScope)
            joined += (joined.empty() ? "" : " ") + word.GetStdString();
        mLogger.WriteLine("Parsed scope as: %s", joined.c_str());
    }

    result.mCountry = root->GetValueString(kDictKeyCountry);
    if (result.mCountry.IsNotEmpty())
        mLogger.WriteLine("Parsed country code as: %s", result.mCountry.GetUTF8());
    else
        mLogger.WriteLine("Couldn't parse country code");

    result.mServerTime = root->GetValueInt64(kDictKeyServerTime);
    // server_time is in milliseconds and the up-time in seconds, so the offset comes out in
    // seconds. For example, 5000 ms with 2 s of up-time gives 5.0 - 2 = 3.0. A missing server time
    // reads as 0 and gives an offset equal to the negative up-time.
    result.mServerTimeOffset = double(result.mServerTime) * 0.001 - NTimeUtilities::GetUpTime();
    if (result.mServerTime != 0)
        mLogger.WriteLine("Parsed server time as: %lli", static_cast<long long>(result.mServerTime));
    else
        mLogger.WriteLine("Couldn't parse server time");

    ParseModules(root->GetValueDictionary("module_urls"));
    // Ids are appended to whatever the result already holds. Each usable array entry adds one id,
    // and unusable entries are logged and skipped without failing the login.
    if (root->HasKey(kDictKeySubscribedFileIds))
    {
        const NVariant ids = root->GetValue(kDictKeySubscribedFileIds);
        if (const NArray* list = ids.GetValue<NArray>())
        {
            for (size_t index = 0; index < list->GetSize(); ++index)
            {
                // A negative or out-of-range id names no file: it is left out rather than read as another.
                const std::optional<NNumber> number = list->GetValue(index).GetNumber();
                if (const std::optional<uint64_t> file = number ? VodirNetID64FromNumber(*number) : std::nullopt)
                    result.mSubscribedFileIDs.push_back(*file);
                else
                    mLogger.WriteLine("Couldn't parse subscribed file id");
            }
        }
        else
            mLogger.WriteLine("Couldn't parse subscribed file ids");
    }
    // Set explicitly so that Validate judges the parsed fields, whatever error the result carried
    // in.
    result.mError = kKNetErr_None;
    Validate(result);
}

// Handles the 400 reply: the error and additional_error fields pick the VodirNetErr, the identity
// is cleared, and any localised messages are kept in the result.
void CLoginResponder::OnClientError(const MsgHTTPComplete& reply, VodirNetLogin_t& result)
{
    mLogger.WriteLine("Received login failure (400)");
    mLogger.WriteLine("Response body message:%s\n\n", BodyText(reply.body).GetUTF8());
    const NVariant decoded = NJSONEncoder::Decode(reply.body);
    const NDictionary* root = decoded.GetValue<NDictionary>();
    // A 400 body that is not a JSON object is reported as kKNetErr_HTTPServerError, with no
    // localised messages.
    if (root == nullptr)
    {
        result.mError = kKNetErr_HTTPServerError;
        ClearIdentity(result);
        Validate(result);
        return;
    }

    const NString error = root->GetValueString(kDictKeyError);
    if (error == kDictValInvalidGrant)
    {
        const NString additional = root->GetValueString(kDictKeyAdditionalError);
        struct Entry
        {
            const char* text;
            VodirNetErr code;
            const char* line;
        };
        static const Entry kEntries[] = {
            {"", kKNetErr_InvalidLoginDetails, "Server indicates invalid login details"},
            {kDictValUnconfirmedAccount, kKNetErr_UnconfirmedAccount,
             "Server indicates account creation has not been completed"},
            {kDictValAlreadySignedIn, kKNetErr_AlreadyLoggedIn,
             "Server indicates account is signed in on another machine"},
            {kDictValOldClientVersion, kKNetErr_OldClientVersion, "Client version is out of date"},
            {kDictValPasswordTooShort, kKNetErr_PasswordTooShort, "Server indicates entered password is too short."},
            {kDictValInvalidEmail, kKNetErr_InvalidEmail,
             "Server indicates entered username is an invalid email format."},
        };
        // These are the defaults when additional_error matches no entry: an unknown code gives
        // kKNetErr_HTTPServerError, logged as "Cannot interpret server error".
        result.mError = kKNetErr_HTTPServerError;
        const char* line = "Cannot interpret server error";
        // Stops at the first entry whose text equals additional_error exactly.
        for (const Entry& entry : kEntries)
        {
            if (additional == entry.text)
            {
                result.mError = entry.code;
                line = entry.line;
                break;
            }
        }
        mLogger.WriteLine("%s", line);
    }
    else if (error == kDictValInvalidScope)
    {
        result.mError = kKNetErr_InvalidLoginScope;
        mLogger.WriteLine("Server indicates the scope is invalid");
    }
    else
    {
        result.mError = kKNetErr_HTTPServerError;
        mLogger.WriteLine("Cannot interpret server error");
    }
    // Every 400 reply that decoded to an object clears the identity here, before the messages are
    // read, so a failure never carries a nickname, token or user id.
    ClearIdentity(result);

    if (root->HasKey(kDictKeyLocalisedMessages))
    {
        const NDictionary messages = root->GetValueDictionary(kDictKeyLocalisedMessages);
        // Keys are ISO character codes, and codes the language table does not know are dropped. If
        // two codes map to the same language, the later one replaces the earlier.
        for (const NString& code : messages.GetKeys())
        {
            const ISOLanguage language = CVodirLanguage::GetISOCodeFromISOCharacterCode(code);
            if (language != kISOLanguageUnknown)
                result.mLocalisedMessages[language] = messages.GetValueString(code);
        }
        // Only the system language's message is logged. When that language is absent, the line
        // ends with an empty message, while the map still holds every language found.
        const auto found = result.mLocalisedMessages.find(CVodirLanguage::GetSystemLanguage());
        mLogger.WriteLine("Server has given a custom message: %s",
                          found != result.mLocalisedMessages.end() ? found->second.GetUTF8() : "");
    }
    // mError is already a failure here, so Validate only clears the identity again.
    Validate(result);
}
