/*
 * Builds a pack's URL by putting the percent-encoded identifier between a fixed prefix and suffix,
 * and checks beforehand that such a URL would parse with a host name.
 */
#include "RemoteResources/CVodirRemoteResourceURLTemplate.h"

#include "Network/CVodirURL.h"

bool CVodirRemoteResourceURLTemplate::IsValid() const
{
    if (IsEmpty())
        return false;
    CVodirURL url;
    // Checks a sample URL that has a single 'x' where the identifier goes.
    return url.Decode(mPrefix + "x" + mSuffix) && url.IsValid() && url.GetHostName().IsNotEmpty();
}

NString CVodirRemoteResourceURLTemplate::MakeURL(const NString& identifier) const
{
    if (!IsValid())
        return NString();
    return mPrefix + PercentEncode(identifier) + mSuffix;
}

NString CVodirRemoteResourceURLTemplate::PercentEncode(const NString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text.GetStdString())
    {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
            out += char(c);
        else
        {
            out += '%';
            // High nibble first, then low nibble: a space (0x20) becomes %20, and each byte of a
            // multi-byte character is encoded on its own.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return NString(out);
}
