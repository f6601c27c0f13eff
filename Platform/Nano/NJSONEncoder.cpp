#include "NJSONEncoder.h"

#include "NArray.h"
#include "NDictionary.h"

#include <json.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Conversion recurses, so a hostile document cannot take the stack with it.
constexpr int kMaxDepth = 256;

// NString ends at a NUL, so a string or key holding one (written \u0000) cannot be kept whole.
bool HoldsNul(const char* bytes, size_t size)
{
    return size != 0 && std::memchr(bytes, 0, size) != nullptr;
}

bool ConvertJSON(const json_value& value, NVariant& out, int depth)
{
    if (depth > kMaxDepth)
        return false;
    switch (value.type)
    {
        case json_object:
        {
            NDictionary object;
            for (const json_object_entry& entry : value.u.object)
            {
                if (HoldsNul(entry.name, entry.name_length))
                    return false;
                if (entry.value->type == json_null)
                    continue;
                NVariant member;
                if (!ConvertJSON(*entry.value, member, depth + 1))
                    return false;
                object.SetValue(NString(std::string(entry.name, entry.name_length)), member);
            }
            out = NVariant(object);
            return true;
        }
        case json_array:
        {
            NArray array;
            for (const json_value* element : value.u.array)
            {
                NVariant item;
                if (!ConvertJSON(*element, item, depth + 1))
                    return false;
                array.AppendValue(item);
            }
            out = NVariant(array);
            return true;
        }
        case json_integer:
            out = NVariant(int64_t(value.u.integer));
            return true;
        case json_double:
            out = NVariant(value.u.dbl);
            return true;
        case json_string:
            if (HoldsNul(value.u.string.ptr, value.u.string.length))
                return false;
            out = NVariant(NString(std::string(value.u.string.ptr, value.u.string.length)));
            return true;
        case json_boolean:
            out = NVariant(value.u.boolean != 0);
            return true;
        case json_null:
            out = NVariant();
            return true;
        default:
            return false;
    }
}

// Four hex digits at `at`: their value, or -1.
int ReadHex4(const char* bytes, size_t size, size_t at)
{
    if (size < 4 || at > size - 4)
        return -1;
    int value = 0;
    for (size_t i = at; i < at + 4; i++)
    {
        const char c = bytes[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The escape starting at the backslash bytes[i]: the index of its last byte, or 0 when JSON does not allow
// it. The parser takes any character after a backslash as itself and joins a high surrogate with whatever
// \u escape follows it; \u0000 is refused too (see HoldsNul).
size_t SkipEscape(const char* bytes, size_t size, size_t i)
{
    if (i + 1 >= size)
        return 0;
    switch (bytes[i + 1])
    {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return i + 1;
        case 'u':
            break;
        default:
            return 0;
    }
    const int unit = ReadHex4(bytes, size, i + 2);
    if (unit <= 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
        return 0;
    if (unit < 0xD800 || unit > 0xDBFF)
        return i + 5;
    // A high surrogate needs its low one right after.
    if (i + 7 >= size || bytes[i + 6] != '\\' || bytes[i + 7] != 'u')
        return 0;
    const int low = ReadHex4(bytes, size, i + 8);
    if (low < 0xDC00 || low > 0xDFFF)
        return 0;
    return i + 11;
}

// The parser is lenient where JSON is not: it takes a comma before a closing bracket, raw control
// characters inside strings and escapes JSON does not have. All are refused here before parsing.
bool IsStrictText(const char* bytes, size_t size)
{
    bool inString = false;
    bool afterComma = false;
    for (size_t i = 0; i < size; i++)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (inString)
        {
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                i = SkipEscape(bytes, size, i);
                if (i == 0)
                    return false;
            }
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if ((c == '}' || c == ']') && afterComma)
            return false;
        afterComma = c == ',';
        if (c == '"')
            inString = true;
    }
    return true;
}

NVariant DecodeBytes(const char* bytes, size_t size)
{
    if (size >= 3 && std::string_view(bytes, 3) == "\xEF\xBB\xBF")
    {
        bytes += 3;
        size -= 3;
    }
    if (!IsStrictText(bytes, size))
        return NVariant();
    json_settings settings = {};
    char error[json_error_max] = {};
    json_value* root = json_parse_ex(&settings, bytes, size, error);
    if (root == nullptr)
        return NVariant();
    NVariant result;
    if (!ConvertJSON(*root, result, 0))
        result = NVariant();
    json_value_free(root);
    return result;
}
} // namespace

NVariant NJSONEncoder::Decode(const NData& data)
{
    return DecodeBytes(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

NVariant NJSONEncoder::Decode(const NString& text)
{
    const std::string& bytes = text.GetStdString();
    return DecodeBytes(bytes.data(), bytes.size());
}
