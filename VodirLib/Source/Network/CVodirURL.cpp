/*
 * Splits an http or https URL into scheme, optional user, password, host and port, path
 * components, a query map and a fragment, and writes them back in that order. Decode cuts the text
 * at ':', takes the authority after "//", then splits at '#' and '?', and hands each piece to a
 * virtual Decode step. Encode calls the matching Encode steps. Only the scheme can make a decode
 * step fail; Encode also fails on an empty path.
 */
#include "Network/CVodirURL.h"

#include "NNumber.h"

#include <algorithm>
#include <string>
#include <string_view>

// The separators are ASCII, so the parts are cut out of the UTF-8 bytes directly.

namespace
{
NString Part(std::string_view text)
{
    return NString(text);
}
} // namespace

CVodirURL::CVodirURL(const NString& text)
{
    Decode(text);
}

bool CVodirURL::Decode(const NString& text)
{
    const std::string& bytes = text.GetStdString();
    const std::string_view all(bytes);

    const size_t colon = all.find(':');
    if (colon == std::string_view::npos)
        return false;
    // After a failed scheme, nothing past it is decoded and false is returned.
    bool result = DecodeScheme(Part(all.substr(0, colon)));
    size_t position = colon + 1;

    if (result && all.substr(position, 2) == "//")
    {
        // The authority ends at the path; without one, at the query, the fragment or the end.
        const size_t start = position + 2;
        size_t end = all.find('/', start);
        if (end == std::string_view::npos)
            end = std::min(all.find_first_of("?#", start), all.size());
        result = DecodeAuthority(Part(all.substr(start, end - start)));
        position = end;
    }

    // Both are searched only after the authority, and a '?' after the '#' belongs to the fragment.
    const size_t question = all.find('?', position);
    const size_t hash = all.find('#', position);
    size_t end = all.size();
    if (result && hash != std::string_view::npos)
    {
        mFragment = Part(all.substr(hash + 1));
        end = hash;
    }
    size_t pathEnd = end;
    if (result && question != std::string_view::npos && question < end)
    {
        DecodeQuery(Part(all.substr(question + 1, end - question - 1)));
        pathEnd = question;
    }
    if (!result)
        return false;
    return DecodePath(Part(all.substr(position, pathEnd - position)));
}

bool CVodirURL::DecodeScheme(const NString& text)
{
    if (text == "http")
        mScheme = kSchemeHTTP;
    else if (text == "https")
        mScheme = kSchemeHTTPS;
    else
    {
        mScheme = kSchemeNone;
        return false;
    }
    return true;
}

bool CVodirURL::DecodeAuthority(const NString& text)
{
    const std::string_view all(text.GetStdString());
    const size_t at = all.find('@');
    if (at == std::string_view::npos)
        return DecodeAuthorityHostInfo(text);
    if (!DecodeAuthorityUserInfo(Part(all.substr(0, at))))
        return false;
    return DecodeAuthorityHostInfo(Part(all.substr(at + 1)));
}

bool CVodirURL::DecodeAuthorityUserInfo(const NString& text)
{
    const std::string_view all(text.GetStdString());
    const size_t colon = all.find(':');
    if (colon == std::string_view::npos)
    {
        mUser = text;
        mPassword.Clear();
    }
    else
    {
        mUser = Part(all.substr(0, colon));
        mPassword = Part(all.substr(colon + 1));
    }
    return true;
}

bool CVodirURL::DecodeAuthorityHostInfo(const NString& text)
{
    const std::string_view all(text.GetStdString());
    const size_t colon = all.find(':');
    if (colon == std::string_view::npos)
    {
        mHost = text;
        mPort = kNoPort;
    }
    else
    {
        mHost = Part(all.substr(0, colon));
        mPort = NNumber(Part(all.substr(colon + 1))).GetUInt16();
    }
    return true;
}

bool CVodirURL::DecodePath(const NString& text)
{
    const std::string_view all(text.GetStdString());
    if (all.empty())
        return true;
    // The first character stands for the leading "/".
    size_t start = 1;
    // "/a/b/" yields a, b and an empty last component; "/" yields one empty component.
    for (;;)
    {
        const size_t slash = all.find('/', start);
        if (slash == std::string_view::npos)
        {
            mPath.push_back(Part(all.substr(start)));
            break;
        }
        mPath.push_back(Part(all.substr(start, slash - start)));
        start = slash + 1;
    }
    return true;
}

bool CVodirURL::DecodeQuery(const NString& text)
{
    const std::string_view all(text.GetStdString());
    size_t start = 0;
    for (;;)
    {
        const size_t amp = all.find('&', start);
        const size_t end = amp == std::string_view::npos ? all.size() : amp;
        DecodeQueryArgument(Part(all.substr(start, end - start)));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return true;
}

bool CVodirURL::DecodeQueryArgument(const NString& text)
{
    const std::string_view all(text.GetStdString());
    const size_t equals = all.find('=');
    const NString name = equals == std::string_view::npos ? text : Part(all.substr(0, equals));
    const NString value = equals == std::string_view::npos ? NString() : Part(all.substr(equals + 1));
    // mQuery[name] makes the entry even without a value, so "y" and "y=" both give y an empty
    // list; "a=1&a=2" gives a [1, 2].
    std::vector<NString>& values = mQuery[name];
    if (value.IsNotEmpty())
        values.push_back(value);
    return true;
}

bool CVodirURL::Encode(NString& out) const
{
    out.Clear();
    const bool scheme = EncodeScheme(out);
    // ':' is written before the check, so a false return leaves out holding it.
    out.Append(":");
    if (!scheme)
        return false;
    // The authority is written only when there is a host; a user without a host is left out.
    if (mHost.IsNotEmpty())
    {
        out.Append("//");
        EncodeAuthority(out);
    }
    if (mPath.empty())
        return false;
    EncodePath(out);
    if (!mQuery.empty())
    {
        out.Append("?");
        EncodeQuery(out);
    }
    if (mFragment.IsNotEmpty())
    {
        out.Append("#");
        out.Append(mFragment);
    }
    return true;
}

bool CVodirURL::EncodeScheme(NString& out) const
{
    if (mScheme == kSchemeHTTP)
        out.Append("http");
    else if (mScheme == kSchemeHTTPS)
        out.Append("https");
    else
        return false;
    return true;
}

bool CVodirURL::EncodeAuthority(NString& out) const
{
    EncodeAuthorityUserInfo(out);
    return EncodeAuthorityHostInfo(out);
}

bool CVodirURL::EncodeAuthorityUserInfo(NString& out) const
{
    if (mUser.IsEmpty())
        return true;
    out.Append(mUser);
    if (mPassword.IsNotEmpty())
    {
        out.Append(":");
        out.Append(mPassword);
    }
    out.Append("@");
    return true;
}

bool CVodirURL::EncodeAuthorityHostInfo(NString& out) const
{
    out.Append(mHost);
    if (mPort != kNoPort)
        out.AppendFormat(":%u", unsigned(mPort));
    return true;
}

bool CVodirURL::EncodePath(NString& out) const
{
    // Works on a copy of what Encode has written so far, so without a host the first slash follows
    // the ':', as in "http:/a".
    std::string text = out.GetStdString();
    for (const NString& component : mPath)
    {
        if (text.empty() || text.back() != '/')
            text.push_back('/');
        text.append(component.GetStdString());
    }
    out = NString(text);
    return true;
}

bool CVodirURL::EncodeQuery(NString& out) const
{
    std::string text;
    // Names come in the map's key order, not the order they were decoded; a name without values is
    // written bare.
    for (const auto& [name, values] : mQuery)
    {
        if (values.empty())
        {
            text.append(name.GetStdString()).push_back('&');
            continue;
        }
        for (const NString& value : values)
            text.append(name.GetStdString()).append("=").append(value.GetStdString()).push_back('&');
    }
    // Drops the '&' after the last argument.
    if (!text.empty())
        text.pop_back();
    out.Append(NString(text));
    return true;
}

bool CVodirURL::IsValid() const
{
    // Valid means Encode succeeds: a known scheme and at least one path component.
    NString out;
    return Encode(out);
}

NString CVodirURL::GetAsString() const
{
    NString out;
    if (!Encode(out))
        return NString();
    return out;
}
