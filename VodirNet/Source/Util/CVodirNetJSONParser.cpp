/*
 * Turns a reply body into a dictionary and reads single keys from it with lenient type
 * conversions. Only a JSON object is kept; any other decode result leaves mRoot empty and is
 * reported through the system log, an analytics event and the optional observer. Getters read only
 * mRoot, so on an empty root every key is missing.
 */
#include "Util/CVodirNetJSONParser.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include "NJSONEncoder.h"
#include "NVariant.h"

#include <mutex>
#include <syslog.h>

namespace
{
std::mutex sObserverLock;
std::function<void()> sObserver;
} // namespace

CVodirNetJSONParser::CVodirNetJSONParser(const NData& body)
{
    const NVariant value = NJSONEncoder::Decode(body);
    if (const auto* root = value.GetValue<NDictionary>())
    {
        mRoot = *root;
        return;
    }
    syslog(LOG_WARNING, "%s", "Malformed response: see bug 545");
    CVodirAnalyticsEvent::Submit("Vodir.VodirNet.Bug545");
    // The observer is copied under the lock and called outside it, so it may itself call
    // SetMalformedObserver without deadlocking.
    std::function<void()> observer;
    {
        std::lock_guard hold(sObserverLock);
        observer = sObserver;
    }
    if (observer)
        observer();
}

void CVodirNetJSONParser::SetMalformedObserver(std::function<void()> observer)
{
    std::lock_guard hold(sObserverLock);
    sObserver = std::move(observer);
}

// Strings pass as they are, booleans become "true" or "false", and numbers go through
// NNumber::GetString; any other value, or a missing key, returns false with value untouched.
bool CVodirNetJSONParser::GetString(const NString& key, NString& value, bool) const
{
    const NVariant item = mRoot.GetValue(key);
    if (const auto* text = item.GetValue<NString>())
    {
        value = *text;
        return true;
    }
    if (const auto* flag = item.GetValue<bool>())
    {
        value = *flag ? "true" : "false";
        return true;
    }
    if (item.IsNumeric())
    {
        if (std::optional<NNumber> number = item.GetNumber())
        {
            value = number->GetString();
            return true;
        }
    }
    return false;
}

bool CVodirNetJSONParser::GetNumber(const NString& key, NNumber& value, bool) const
{
    const NVariant item = mRoot.GetValue(key);
    // A string is parsed with NNumber::SetValue; if that fails, value keeps its old content.
    if (const auto* text = item.GetValue<NString>())
    {
        NNumber parsed;
        if (!parsed.SetValue(*text))
            return false;
        value = parsed;
        return true;
    }
    if (item.IsNumeric())
    {
        if (std::optional<NNumber> number = item.GetNumber())
        {
            value = *number;
            return true;
        }
    }
    return false;
}

bool CVodirNetJSONParser::GetBool(const NString& key, bool& value, bool) const
{
    // Reset first, so a missing or unsupported key reads as false. Any string other than exactly
    // "true" gives false but still returns true: "1" or "TRUE" count as present and false.
    value = false;
    const NVariant item = mRoot.GetValue(key);
    if (const auto* flag = item.GetValue<bool>())
    {
        value = *flag;
        return true;
    }
    if (const auto* text = item.GetValue<NString>())
    {
        value = *text == "true";
        return true;
    }
    return false;
}

bool CVodirNetJSONParser::GetDict(const NString& key, CVodirNetJSONParser& value, bool) const
{
    const NVariant item = mRoot.GetValue(key);
    if (const auto* dictionary = item.GetValue<NDictionary>())
    {
        value.mRoot = *dictionary;
        return true;
    }
    // An empty string counts as present but leaves value.mRoot as it was, unlike the NDictionary
    // overload, which clears it.
    if (const auto* text = item.GetValue<NString>(); text != nullptr && text->IsEmpty())
        return true;
    value.mRoot = NDictionary();
    return false;
}

bool CVodirNetJSONParser::GetDict(const NString& key, NDictionary& value, bool) const
{
    const NVariant item = mRoot.GetValue(key);
    if (const auto* dictionary = item.GetValue<NDictionary>())
    {
        value = *dictionary;
        return true;
    }
    value = NDictionary();
    const auto* text = item.GetValue<NString>();
    return text != nullptr && text->IsEmpty();
}

bool CVodirNetJSONParser::GetID(const NString& key, CVodirNetIDBaseCommon& value, bool expected) const
{
    NNumber number;
    if (!GetNumber(key, number, expected))
    {
        value.SetID(0);
        return false;
    }
    // Out of range is no id, not the largest one.
    value.SetID(VodirNetIDFromNumber(number).value_or(0));
    // True only for a nonzero id, so a literal 0 reads as absent too.
    return value.GetID() != 0;
}

bool CVodirNetJSONParser::GetArray(const NString& key, NArray& value, bool) const
{
    const NVariant item = mRoot.GetValue(key);
    if (const auto* array = item.GetValue<NArray>())
    {
        value = *array;
        return true;
    }
    // Unlike GetDict, value is left untouched when the key is missing or not an array.
    return false;
}
