/*
 * Two GET responders for the user-accounts module. CGameResponder reads an XML list of games into
 * a map from game code to names by language. CLinkedAccountsResponder reads a JSON array into
 * records that tie a user ID to accounts elsewhere. For both, the base class's Run sends the
 * request, and on success OnSuccess hands the body to Parse, which fills the record the callback
 * delivers. Parse can also be called directly with a body, and each destructor calls Shutdown.
 */
#include "Friends/CGameResponder.h"

#include "Friends/FriendsXML.h"
#include "Util/CVodirNetJSONParser.h"

#include "Strings/CVodirLanguage.h"

CGameResponder::CGameResponder()
    : CVodirNetHttpResponder<GameNamesDownloaded_t>("/games.xml", kModuleURLUserAccounts, kHTTPMethodGET, true)
{
}

CGameResponder::~CGameResponder()
{
    Shutdown();
}

// Refuses with null, starting nothing, while an earlier download still runs; otherwise Run starts
// the transfer and the callback returned is the one the finished download is delivered through.
CVodirNetCallback<GameNamesDownloaded_t>* CGameResponder::DownloadGameNames(CVodirNetService* service)
{
    if (IsBusy())
        return nullptr;
    Run(service);
    return GetCallback();
}

void CGameResponder::OnSuccess(const MsgHTTPComplete& reply, GameNamesDownloaded_t& result)
{
    Parse(reply.body, result);
}

// A string without an xml:lang attribute is dropped. A language that appears twice keeps the later
// text, because the map entry is overwritten.
void CGameResponder::ParseLocalisedString(const NXMLNode& string, std::map<ISOLanguage, NString>& names)
{
    const NString code = string.GetElementAttribute("xml:lang");
    if (code.IsEmpty())
        return;
    names[CVodirLanguage::GetISOCodeFromISOCharacterCode(code)] = string.GetElementContents();
}

// Parse never clears result.mNames on success, so games parsed here are merged into whatever the
// record already holds. Example: a vodir-net-game with gamecode X and a string with xml:lang en
// and text Name gives mNames[X][en] = Name.
void CGameResponder::Parse(const NData& body, GameNamesDownloaded_t& result)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "list");
    // With no list root the names are cleared, so a failed parse never delivers names left over in
    // the record.
    if (root == nullptr)
    {
        result.mError = kKNetErr_HTTPInvalidResponse;
        result.mNames.clear();
        return;
    }
    result.mError = kKNetErr_None;
    for (const auto& game : root->GetChildren())
    {
        if (!game->IsElement("vodir-net-game"))
            continue;
        const NXMLNode* code = game->GetChildElement("gamecode");
        const NXMLNode* localised = game->GetChildElement("localised-name");
        // A game lacking either its code or its localised-name element is skipped whole.
        if (code == nullptr || localised == nullptr)
            continue;
        // operator[] creates the entry before any string is read, so a game with no usable string
        // still appears with an empty map, and a repeated game code merges into one entry.
        std::map<ISOLanguage, NString>& names = result.mNames[code->GetElementContents()];
        for (const auto& string : localised->GetChildren())
            if (string->IsElement("string"))
                ParseLocalisedString(*string, names);
    }
}

CLinkedAccountsResponder::CLinkedAccountsResponder()
    : CVodirNetHttpResponder<LinkedAccounts_t>("/users/linked-accounts", kModuleURLUserAccounts, kHTTPMethodGET,
                                               true)
{
}

CLinkedAccountsResponder::~CLinkedAccountsResponder()
{
    Shutdown();
}

void CLinkedAccountsResponder::OnSuccess(const MsgHTTPComplete& reply, LinkedAccounts_t& result)
{
    Parse(reply.body, result);
}

namespace
{
// A JSON value as text: strings as they are, numbers and truth values as their text.
bool ReadText(const NVariant& value, NString& text)
{
    if (const auto* string = value.GetValue<NString>())
    {
        text = *string;
        return true;
    }
    if (const auto* flag = value.GetValue<bool>())
    {
        text = *flag ? "true" : "false";
        return true;
    }
    // Arrays, dictionaries and numbers that GetNumber cannot give return false and leave text as
    // it was.
    if (value.IsNumeric())
    {
        if (std::optional<NNumber> number = value.GetNumber())
        {
            text = number->GetString();
            return true;
        }
    }
    return false;
}
} // namespace

void CLinkedAccountsResponder::Parse(const NData& body, LinkedAccounts_t& result)
{
    // A body without a linked-accounts array is an invalid reply, and the accounts are cleared so
    // no stale records are delivered.
    const CVodirNetJSONParser parser(body);
    NArray entries;
    if (!parser.GetArray("linked-accounts", entries))
    {
        result.mError = kKNetErr_HTTPInvalidResponse;
        result.mAccounts.clear();
        return;
    }
    for (size_t index = 0; index < entries.GetSize(); ++index)
    {
        const NVariant entry = entries.GetValue(index);
        const NDictionary* fields = entry.GetValue<NDictionary>();
        // Entries that are not dictionaries are skipped without failing the reply.
        if (fields == nullptr)
            continue;
        const NVariant userValue = fields->GetValue("userId");
        std::optional<NNumber> number = userValue.IsNumeric() ? userValue.GetNumber() : std::nullopt;
        // The user ID must be a whole number from 1 to UINT32_MAX to fit the 32-bit ID; 0, -5, 3.5
        // or 4294967296 each drop the entry.
        if (!number || !number->IsInteger() || number->GetInt64() <= 0 || number->GetInt64() > int64_t(UINT32_MAX))
            continue;
        VodirNetLinkedUserAccounts linked;
        linked.mUserID = CVodirNetUserID(uint32_t(number->GetInt64()));
        NString accountID;
        // nsaId is optional: without a readable value the user is still added, with an empty
        // account list.
        if (ReadText(fields->GetValue("nsaId"), accountID))
            linked.mAccounts.push_back(VodirNetThirdPartyAccount{0, accountID});
        result.mAccounts.push_back(linked);
    }
    result.mError = kKNetErr_None;
}
