/*
 * Escapes and unescapes text byte by byte on its UTF-8 form: XML entities for five characters, and
 * percent-encoding in both directions.
 */
#include "Strings/CTextUtilities.h"

#include "NHexDigits.h"

#include <string>

NString CTextUtilities::XMLEncodeString(const NString& text)
{
    // The special characters are ASCII, so a byte walk sees every code point that matters.
    std::string out;
    for (char c : text.GetStdString())
    {
        switch (c)
        {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return NString(out);
}

NString CTextUtilities::URLEncodeString(const NString& text, char extra)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text.GetStdString())
    {
        // This is the unreserved set; the `extra != 0` test stops a NUL byte from being kept when
        // no extra character is given.
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || (extra != 0 && c == extra);
        if (keep)
        {
            out.push_back(c);
            continue;
        }
        // The byte is made unsigned so that bytes of multi-byte characters split into halves of 0
        // to 15: "é" (C3 A9) becomes "%C3%A9".
        uint8_t byte = uint8_t(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return NString(out);
}

NString CTextUtilities::URLDecodeString(const NString& text)
{
    const std::string& in = text.GetStdString();
    std::string out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Both digits must be present, so "%4" at the end, or "%zz", is copied through unchanged.
        if (in[i] == '%' && i + 2 < in.size() && NHexDigitValue(in[i + 1]) >= 0 && NHexDigitValue(in[i + 2]) >= 0)
        {
            char byte = char(NHexDigitValue(in[i + 1]) * 16 + NHexDigitValue(in[i + 2]));
            // "%00" is dropped rather than decoded; "%2f" gives 2*16+15 = 47, which is "/".
            if (byte != 0) // text holds no NUL
                out.push_back(byte);
            // Moves to the second digit; the loop's ++i then steps past it.
            i += 2;
            continue;
        }
        out.push_back(in[i]);
    }
    return NString(out);
}
