#include "NJSONEncoder.h"

#include "NArray.h"
#include "NDictionary.h"

#include <json.h>

#include <cstdint>
#include <string>

namespace
{
// Conversion recurses, so a hostile document cannot take the stack with it.
constexpr int kMaxDepth = 256;

bool Convert(const json_value& value, NVariant& out, int depth)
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
                if (entry.value->type == json_null)
                    continue;
                NVariant member;
                if (!Convert(*entry.value, member, depth + 1))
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
                if (!Convert(*element, item, depth + 1))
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

// The parser is lenient where JSON is not: it takes a comma before a closing bracket and raw control
// characters inside strings. Both are refused here before parsing.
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
                i++;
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
    if (!Convert(*root, result, 0))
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
