/*
 * Assembles request addresses from a module's base URL, a path template and a query string. The
 * setters only record state. SetUInt64 and SetString keep named placeholder values unencoded, and
 * the AddParam overloads store query values already percent-encoded in a key-ordered map. Nothing
 * is joined until BuildFullURI, which fills "{version}", "{game}" (its own code or the core's) and
 * each named value into the path, prefixes the module URL and appends the query.
 */
#include "Http/CVodirNetURI.h"

#include "Core/CVodirNetCore.h"
#include "Util/CVodirNetTimeUtils.h"

#include "Strings/CTextUtilities.h"

#include <string>

namespace
{
// The search resumes after the inserted text, so a replacement that contains the search string is
// not scanned again: replacing "{a}" with "x{a}" in "{a}{a}" gives "x{a}x{a}" and stops.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search matches at every position, and with an empty replacement the loop would
    // never advance.
    if (search.empty())
        return;
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
}
} // namespace

CVodirNetURI::CVodirNetURI(NString pathTemplate, ModuleURL_t module, HTTPMethod method)
    : mPathTemplate(std::move(pathTemplate)), mModule(module), mMethod(method)
{
}

void CVodirNetURI::SetUInt64(const NString& name, uint64_t value)
{
    // Kept as decimal text; it is percent-encoded only when BuildFullURI fills it into the path.
    mValues[name] = NString(std::to_string(value));
}

void CVodirNetURI::SetString(const NString& name, NString value)
{
    mValues[name] = std::move(value);
}

void CVodirNetURI::AddParam(const NString& key, const NString& value)
{
    if (key.IsEmpty())
        return;
    if (value.IsEmpty())
    {
        mParams.erase(key);
        return;
    }
    // Encoded once here, so BuildAppendedParams joins stored values as they are and must not
    // encode them again.
    mParams[key] = CTextUtilities::URLEncodeString(value);
}

void CVodirNetURI::AddBoolParam(const NString& key, bool value)
{
    AddParam(key, NString(value ? "true" : "false"));
}

void CVodirNetURI::AddParam(const NString& key, CVodirNetUserID user)
{
    // An invalid id drops any earlier value for the key instead of sending it.
    if (!user.IsValid())
    {
        RemoveParam(key);
        return;
    }
    AddParam(key, user.ToString());
}

void CVodirNetURI::AddParam(const NString& key, const NDate& date)
{
    AddParam(key, CVodirNetTimeUtils::NDateToString(date));
}

void CVodirNetURI::AddParam(const NString& key, const std::vector<NString>& values)
{
    if (key.IsEmpty())
        return;
    // Builds "v1&key=v2&key=v3" with the first "key=" left off, because BuildAppendedParams writes
    // it: values {a, b} under "k" come out as "?k=a&k=b"; the key itself is not encoded.
    std::string built;
    for (const NString& value : values)
    {
        if (!built.empty())
            built += "&" + key.GetStdString() + "=";
        built += CTextUtilities::URLEncodeString(value).GetStdString();
    }
    if (built.empty())
        mParams.erase(key);
    else
        mParams[key] = NString(built);
}

void CVodirNetURI::RemoveParam(const NString& key)
{
    mParams.erase(key);
}

NString CVodirNetURI::GetModuleURL() const
{
    // Without a module, or without a registered core, the address is the bare path.
    if (mModule == kModuleURLNone)
        return NString();
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    return core != nullptr ? core->GetURL(mModule) : NString();
}

NString CVodirNetURI::BuildAppendedParams() const
{
    std::string query;
    for (const auto& [key, value] : mParams)
    {
        // Keys come out in the map's sort order, not the order they were added, and keys are not
        // encoded.
        query += query.empty() ? '?' : '&';
        query += key.GetStdString() + "=" + value.GetStdString();
    }
    return NString(query);
}

NString CVodirNetURI::BuildFullURI() const
{
    std::string path = mPathTemplate.GetStdString();
    NString game = mGameCode;
    if (game.IsEmpty())
    {
        if (const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>())
            game = core->GetGameCode();
    }
    // Fixed placeholders are filled before named values, so a named value called "game" finds
    // nothing to replace; placeholders with no value stay as written.
    ReplaceAll(path, "{version}", "v1");
    ReplaceAll(path, "{game}", game.GetStdString());
    for (const auto& [name, value] : mValues)
        ReplaceAll(path, "{" + name.GetStdString() + "}", CTextUtilities::URLEncodeString(value).GetStdString());
    return NString(GetModuleURL().GetStdString() + path + BuildAppendedParams().GetStdString());
}
