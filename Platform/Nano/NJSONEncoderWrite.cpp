/*
 * Writes a variant as compact JSON by walking it recursively and appending to one std::string.
 * Write tries the held type in a fixed order: empty, string, bool, double, float, the integer
 * types, array, then dictionary. Any other type, or nesting past the depth limit, fails the whole
 * call, and Encode then returns empty text. Strings and dictionary keys share WriteString, and
 * both floating types share WriteDouble.
 */
#include "NJSONEncoder.h"

#include "NArray.h"
#include "NDictionary.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace
{
// The root is at depth 0, so a value at depth 256 is still written and one level deeper fails.
constexpr int kMaxWriteDepth = 256;

void WriteString(const std::string& text, std::string& out)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size(); i++)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
                // Line and paragraph separators end a line in older script parsers.
                else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                         (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                          static_cast<unsigned char>(text[i + 2]) == 0xA9))
                {
                    // The UTF-8 bytes E2 80 A8 are U+2028 and E2 80 A9 are U+2029. The two
                    // continuation bytes are skipped. Every other byte, including the rest of
                    // UTF-8, is copied unchanged.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                }
                else
                    out += static_cast<char>(c);
                break;
        }
    }
    out += '"';
}

void WriteDouble(double value, std::string& out)
{
    if (!std::isfinite(value))
    {
        out += "null";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general);
    std::string text(buffer, result.ptr);
    // For example, 3.0 comes out as "3" and becomes "3.0", while "1e+20" is kept as it is.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    out += text;
}

template <typename T> bool WriteInteger(const NVariant& value, std::string& out)
{
    // Only the exact held type matches, which is why each integer type is tried in turn.
    const T* held = value.GetValue<T>();
    if (held == nullptr)
        return false;
    out += std::to_string(*held);
    return true;
}

bool Write(const NVariant& value, std::string& out, int depth)
{
    if (depth > kMaxWriteDepth)
        return false;
    if (!value.IsValid())
    {
        out += "null";
        return true;
    }
    if (const NString* text = value.GetValue<NString>())
    {
        WriteString(text->GetStdString(), out);
        return true;
    }
    if (const bool* flag = value.GetValue<bool>())
    {
        out += *flag ? "true" : "false";
        return true;
    }
    if (const double* number = value.GetValue<double>())
    {
        WriteDouble(*number, out);
        return true;
    }
    if (const float* number = value.GetValue<float>())
    {
        WriteDouble(double(*number), out);
        return true;
    }
    // The first type that matches writes the number; no other conversion is tried.
    if (WriteInteger<int64_t>(value, out) || WriteInteger<int32_t>(value, out) ||
        WriteInteger<uint64_t>(value, out) || WriteInteger<uint32_t>(value, out) ||
        WriteInteger<int16_t>(value, out) || WriteInteger<uint16_t>(value, out) ||
        WriteInteger<long long>(value, out) || WriteInteger<unsigned long long>(value, out))
        return true;
    if (const NArray* array = value.GetValue<NArray>())
    {
        out += '[';
        bool first = true;
        for (const NVariant& element : *array)
        {
            if (!first)
                out += ',';
            first = false;
            // A failure inside leaves out partly written; Encode throws it away.
            if (!Write(element, out, depth + 1))
                return false;
        }
        out += ']';
        return true;
    }
    if (const NDictionary* object = value.GetValue<NDictionary>())
    {
        out += '{';
        bool first = true;
        // Members are written in the dictionary's own iteration order.
        for (const auto& [key, member] : *object)
        {
            if (!first)
                out += ',';
            first = false;
            WriteString(key.GetStdString(), out);
            out += ':';
            if (!Write(member, out, depth + 1))
                return false;
        }
        out += '}';
        return true;
    }
    return false;
}
} // namespace

NString NJSONEncoder::Encode(const NVariant& value)
{
    std::string out;
    if (!Write(value, out, 0))
        return NString();
    return NString(out);
}
