/*
 * Translates between XML property-list text and NVariant trees. Decode parses the XML with
 * whitespace skipped and takes the first element under <plist>. ConvertPlist then walks that
 * element recursively, and any malformed element fails the whole document. Encode writes a fixed
 * XML header and lets EncodeValue append one element per supported value, dropping the rest.
 * Base64 for <data> is done here in both directions.
 */
#include "NPropertyList.h"

#include "NArray.h"
#include "NBase64Digits.h"
#include "NDictionary.h"
#include "NXMLEncoder.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Nesting limit for dict and array elements, so very deep input fails instead of exhausting the
// stack.
constexpr int kMaxDepth = 256;

// White space is passed over; decoding stops at the first '='.
bool DecodeBase64(const std::string& text, NData& out)
{
    // Collects 6 bits per digit and emits a byte whenever 8 are pending. Three digits give 18
    // bits: two bytes, with 2 bits dropped at the end. Only the low count+8 bits of bits are ever
    // read, so older bits shifted off the top do no harm.
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=')
            break;
        const int digit = NBase64DigitValue(static_cast<unsigned char>(c));
        // Any character outside the alphabet fails the whole decode, and out stays untouched.
        if (digit < 0)
            return false;
        bits = (bits << 6) | uint32_t(digit);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            bytes.push_back(uint8_t(bits >> count));
        }
    }
    out = NData(bytes.size(), bytes.data());
    return true;
}

std::string EncodeBase64(const NData& data)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const uint8_t* bytes = data.GetData();
    const size_t size = data.GetSize();
    // Each 3-byte group gives four digits. A short last group is padded with '=': one leftover
    // byte gives two digits and "==", two give three digits and "=".
    for (size_t i = 0; i < size; i += 3)
    {
        uint32_t block = uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            block |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < size)
            block |= bytes[i + 2];
        out += kDigits[(block >> 18) & 63];
        out += kDigits[(block >> 12) & 63];
        out += i + 1 < size ? kDigits[(block >> 6) & 63] : '=';
        out += i + 2 < size ? kDigits[block & 63] : '=';
    }
    return out;
}

bool ConvertPlist(const NXMLNode& node, NVariant& out, int depth)
{
    if (depth > kMaxDepth)
        return false;
    // Chooses the conversion by element name. An unknown name fails, which fails every enclosing
    // dict and array too.
    const NString& name = node.GetTextValue();
    if (name == "dict")
    {
        NDictionary dictionary;
        // Inside a dict, element children must alternate key and value; text and other non-element
        // children are skipped. Two keys in a row, a value with no key, or a key left at the end
        // fails.
        const NXMLNode* key = nullptr;
        for (const auto& child : node.GetChildren())
        {
            if (!child->IsElement())
                continue;
            if (child->IsElement("key"))
            {
                if (key != nullptr)
                    return false;
                key = child.get();
                continue;
            }
            if (key == nullptr)
                return false;
            NVariant value;
            if (!ConvertPlist(*child, value, depth + 1))
                return false;
            dictionary.SetValue(key->GetElementContents(), value);
            key = nullptr;
        }
        if (key != nullptr)
            return false;
        out = NVariant(dictionary);
        return true;
    }
    if (name == "array")
    {
        NArray array;
        for (const auto& child : node.GetChildren())
        {
            if (!child->IsElement())
                continue;
            NVariant value;
            if (!ConvertPlist(*child, value, depth + 1))
                return false;
            array.AppendValue(value);
        }
        out = NVariant(array);
        return true;
    }
    if (name == "string" || name == "date")
    {
        // A date is kept as its text, not parsed.
        out = NVariant(node.GetElementContents());
        return true;
    }
    if (name == "true" || name == "false")
    {
        out = NVariant(name == "true");
        return true;
    }
    const std::string text = node.GetElementContents().GetStdString();
    if (name == "integer")
    {
        // errno is cleared so that an ERANGE from strtoll marks overflow. The whole text must be
        // consumed, so "12x" and "" fail.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || errno != 0 || *end != '\0')
            return false;
        out = NVariant(int64_t(value));
        return true;
    }
    if (name == "real")
    {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // Unlike integer, no errno check is made, so an out-of-range real keeps whatever strtod
        // returned.
        if (text.empty() || *end != '\0')
            return false;
        out = NVariant(value);
        return true;
    }
    if (name == "data")
    {
        NData data;
        if (!DecodeBase64(text, data))
            return false;
        out = NVariant(data);
        return true;
    }
    return false;
}

void EncodeValue(const NVariant& value, std::string& out)
{
    // Each dict entry is encoded first, and an empty encoding drops the key as well, so every
    // written <key> has a value after it.
    if (const NDictionary* dictionary = value.GetValue<NDictionary>())
    {
        out += "<dict>";
        dictionary->ForEach(
            [&out](const NString& key, const NVariant& item)
            {
                std::string element;
                EncodeValue(item, element);
                if (element.empty())
                    return;
                out += "<key>" + NXMLEncoder::EncodeText(key).GetStdString() + "</key>" + element;
            });
        out += "</dict>";
    }
    else if (const NArray* array = value.GetValue<NArray>())
    {
        out += "<array>";
        // Items are appended directly, so an item of an unsupported type just vanishes and the
        // array comes out shorter.
        array->ForEach([&out](size_t, const NVariant& item) { EncodeValue(item, out); });
        out += "</array>";
    }
    else if (const NString* text = value.GetValue<NString>())
        out += "<string>" + NXMLEncoder::EncodeText(*text).GetStdString() + "</string>";
    else if (const bool* flag = value.GetValue<bool>())
        out += *flag ? "<true/>" : "<false/>";
    else if (const NData* data = value.GetValue<NData>())
        out += "<data>" + EncodeBase64(*data) + "</data>";
    else if (value.IsType<double>() || value.IsType<float>())
    {
        const double real = value.IsType<double>() ? *value.GetValue<double>() : *value.GetValue<float>();
        char buffer[64];
        // %.17g gives enough digits to read a double back exactly. Infinity and NaN are written as
        // 0.
        std::snprintf(buffer, sizeof(buffer), "%.17g", std::isfinite(real) ? real : 0.0);
        out += std::string("<real>") + buffer + "</real>";
    }
    else if (value.IsNumeric())
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%" PRId64, value.GetNumber()->GetInt64());
        out += std::string("<integer>") + buffer + "</integer>";
    }
}
} // namespace

NVariant NPropertyList::Decode(const NData& data)
{
    std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(data, nullptr, kNXMLSkipWhitespace);
    if (!document)
        return NVariant();
    const NXMLNode* plist = document->GetChildElement("plist");
    // The first element inside <plist> is the value; any later sibling elements are ignored.
    const NXMLNode* top = plist != nullptr ? plist->GetChildElement() : nullptr;
    NVariant result;
    if (top == nullptr || !ConvertPlist(*top, result, 0))
        return NVariant();
    return result;
}

NVariant NPropertyList::Load(const NFile& file)
{
    // A missing path or a non-file gives an empty variant, which NPreferences::Load treats as an
    // empty store.
    if (!file.IsFile())
        return NVariant();
    return Decode(file.GetData());
}

NString NPropertyList::Encode(const NVariant& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    EncodeValue(value, out);
    out += "</plist>\n";
    return NString(out);
}
