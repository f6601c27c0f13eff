/*
 * Splits URLs into scheme, user, password, host, port, path and query following the generic URI
 * pattern, and maps scheme names to small integers. DecodeBrixPercentEscapes does both the
 * optional whole-URL decoding and the per-component decoding that SplitBrixGenericURL applies
 * after splitting.
 */
#include "Internet/BrixURLCracking.h"

#include <NHexDigits.h>

#include <optional>

namespace
{
bool IsDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool HasAny(std::string_view text, std::string_view characters)
{
    return text.find_first_of(characters) != std::string_view::npos;
}

NString Decoded(std::string_view text)
{
    return NString(Brixwin::DecodeBrixPercentEscapes(text));
}

bool StartsWithNoCase(const NString& text, const char* prefix)
{
    return text.StartsWith(prefix, kNStringNoCase);
}
} // namespace

namespace Brixwin
{
std::string DecodeBrixPercentEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A '%' becomes one byte only when two hex digits follow; otherwise it is copied as is.
    // Example: "a%2Fb" gives "a/b", while "%4" and "%zz" stay unchanged. Decoded bytes can have
    // any value, including 0.
    for (size_t at = 0; at < text.size(); ++at)
    {
        if (text[at] == '%' && at + 2 < text.size() && NHexDigitValue(text[at + 1]) >= 0 &&
            NHexDigitValue(text[at + 2]) >= 0)
        {
            out.push_back(char(NHexDigitValue(text[at + 1]) * 16 + NHexDigitValue(text[at + 2])));
            at += 2;
        }
        else
        {
            out.push_back(text[at]);
        }
    }
    return out;
}

BrixGenericURL SplitBrixGenericURL(const std::string& original, bool decodeWhole)
{
    BrixGenericURL result;
    // With decodeWhole, escapes are decoded before splitting, so an escaped delimiter such as %2F
    // splits like a real one.
    const std::string url = decodeWhole ? DecodeBrixPercentEscapes(original) : original;
    if (url.empty())
        return result;
    std::string_view rest(url);

    // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
    std::string_view scheme;
    const size_t schemeEnd = rest.find_first_of(":/?#");
    // A scheme needs at least one character and a ':' before any '/', '?' or '#', so "/a:b" has no
    // scheme.
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':')
    {
        scheme = rest.substr(0, schemeEnd);
        rest.remove_prefix(schemeEnd + 1);
    }
    std::optional<std::string_view> authority;
    if (rest.starts_with("//"))
    {
        rest.remove_prefix(2);
        const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        authority = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    const size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    const std::string_view path = rest.substr(0, pathEnd);
    rest.remove_prefix(pathEnd);
    std::string_view query;
    bool hasQuery = false;
    // The fragment after '#' is dropped; only the query reaches the result.
    if (rest.starts_with("?"))
    {
        hasQuery = true;
        const size_t end = std::min(rest.find('#'), rest.size());
        query = rest.substr(1, end - 1);
    }

    std::string_view user, password, host, port;
    if (authority)
    {
        std::string_view text = *authority;
        const size_t at = text.find('@');
        // The userinfo ends at the first '@', and the password starts after the first ':' within
        // it.
        if (at != std::string_view::npos)
        {
            std::string_view info = text.substr(0, at);
            text.remove_prefix(at + 1);
            const size_t colon = info.find(':');
            user = info.substr(0, colon);
            if (colon != std::string_view::npos)
                password = info.substr(colon + 1);
            if (HasAny(user, ":@") || HasAny(password, "@"))
                return result;
        }
        // A bracketed host keeps its brackets, and anything after ']' must be a port.
        if (text.starts_with("["))
        {
            const size_t close = text.find(']');
            if (close == std::string_view::npos)
                return result;
            host = text.substr(0, close + 1);
            text.remove_prefix(close + 1);
        }
        else
        {
            const size_t end = std::min(text.find(':'), text.size());
            host = text.substr(0, end);
            text.remove_prefix(end);
            if (HasAny(host, "/?#[]@"))
                return result;
        }
        // Whatever remains must be ':' followed only by digits. A lone ":" is accepted but gives
        // no port.
        if (!text.empty())
        {
            if (text[0] != ':' || !IsDigits(text.substr(1)))
                return result;
            port = text.substr(1);
            result.hasPort = !port.empty();
        }
    }

    result.valid = true;
    result.scheme = Decoded(scheme);
    result.host = Decoded(host);
    result.user = Decoded(user);
    result.password = Decoded(password);
    result.path = Decoded(path);
    if (hasQuery)
        result.extra = NString("?") + Decoded(query);
    if (result.hasPort)
    {
        uint32_t value = 0;
        for (char c : port)
        {
            value = value * 10 + uint32_t(c - '0');
            // The port is clamped at 65535, so ":99999" gives 65535.
            if (value > 65535)
            {
                value = 65535;
                break;
            }
        }
        result.port = uint16_t(value);
    }
    else if (result.scheme.EqualTo("http", kNStringNoCase))
        result.port = 80;
    else if (result.scheme.EqualTo("https", kNStringNoCase))
        result.port = 443;
    else if (result.scheme.EqualTo("ssh", kNStringNoCase))
        result.port = 22;
    else
        result.port = 65535;
    return result;
}

int GetBrixWinINetScheme(const NString& scheme)
{
    // The prefix tests ignore case. "https" is tested before "http" because it starts with it, and
    // "httpx" still gives 3.
    if (StartsWithNoCase(scheme, "https"))
        return 4;
    if (StartsWithNoCase(scheme, "http"))
        return 3;
    if (StartsWithNoCase(scheme, "ftp"))
        return 1;
    return 0;
}
} // namespace Brixwin
