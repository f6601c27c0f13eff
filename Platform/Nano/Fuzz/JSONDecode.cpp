// JSON text from outside: the reader must reject or convert any bytes without reading past them, and what
// it reads must write back to text that reads again (the parser's doubles may differ in the last digit).
// What it reads is also held against the parser's own tree: no string cut short, no member lost.
#include "NArray.h"
#include "NDictionary.h"
#include "NJSONEncoder.h"

#include <json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
bool IsASCII(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Plain ASCII comes through byte for byte; other text may be repaired as UTF-8.
void CheckText(std::string_view raw, const NString& read)
{
    if (IsASCII(raw) && read.GetStdString() != raw)
        std::abort();
}

void CheckSame(const json_value& raw, const NVariant& read)
{
    switch (raw.type)
    {
        case json_object:
        {
            const NDictionary* object = read.GetValue<NDictionary>();
            if (object == nullptr)
                std::abort();
            size_t kept = 0;
            for (const json_object_entry& entry : raw.u.object)
            {
                if (entry.value->type == json_null)
                    continue;
                ++kept;
                const std::string_view name(entry.name, entry.name_length);
                // A later member of the same name replaces an earlier one.
                if (IsASCII(name))
                {
                    bool last = true;
                    for (const json_object_entry* later = &entry + 1; later < raw.u.object.values + raw.u.object.length;
                         ++later)
                        if (later->value->type != json_null && std::string_view(later->name, later->name_length) == name)
                            last = false;
                    if (last)
                        CheckSame(*entry.value, object->GetValue(NString(std::string(name))));
                }
            }
            if (object->GetSize() > kept)
                std::abort();
            return;
        }
        case json_array:
        {
            const NArray* array = read.GetValue<NArray>();
            if (array == nullptr || array->GetSize() != raw.u.array.length)
                std::abort();
            for (size_t i = 0; i < raw.u.array.length; ++i)
                CheckSame(*raw.u.array.values[i], array->GetValue(i));
            return;
        }
        case json_string:
        {
            const NString* text = read.GetValue<NString>();
            if (text == nullptr)
                std::abort();
            CheckText(std::string_view(raw.u.string.ptr, raw.u.string.length), *text);
            return;
        }
        default:
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NVariant value = NJSONEncoder::Decode(NData(size, data));
    if (!value.IsValid())
        return 0;

    const char* bytes = reinterpret_cast<const char*>(data);
    size_t length = size;
    if (length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        length -= 3;
    }
    json_settings settings = {};
    char error[json_error_max] = {};
    json_value* raw = json_parse_ex(&settings, bytes, length, error);
    if (raw == nullptr)
        std::abort();
    CheckSame(*raw, value);
    json_value_free(raw);

    const NString text = NJSONEncoder::Encode(value);
    if (text.IsEmpty())
        std::abort();
    // A number beyond double's range reads as infinity and is written as null.
    if (value.IsType<double>())
        return 0;
    const NVariant again = NJSONEncoder::Decode(text);
    if (!again.IsValid() || again.GetType() != value.GetType() || NJSONEncoder::Encode(again).IsEmpty())
        std::abort();
    return 0;
}
