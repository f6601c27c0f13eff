/*
 * Turns an event into the forms the store needs: a copy of its name, time and values, a 64-bit
 * checksum, an XML element for debug output, and per-value bytes with a type code for EventPairs,
 * which DecodeValue turns back. Numbers may be NNumber, bare int64_t or double; other kinds add
 * only their key to the checksum, are left out of the XML and are refused by EncodeValue. Also
 * holds the Base64 encoder for install identifiers and XML data.
 */
#include "Analytics/CVodirAnalyticsEventData.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include <xxhash.h>
#include "NNumber.h"

#include <metrohash/metrohash64.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Longer keys are cut to their first 255 characters in the XML only; the checksum and the file
// keep the whole key.
constexpr NIndex kMaxXMLKeyLength = 255;

std::string FormatDouble(double value)
{
    char text[40];
    // %.17g prints enough digits for the text to read back as the same double.
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

// A number value as a number; false for any other kind.
bool GetNumberValue(const NVariant& value, NNumber& number)
{
    if (const NNumber* held = value.GetValue<NNumber>())
        number = *held;
    else if (const int64_t* integer = value.GetValue<int64_t>())
        number = NNumber(*integer);
    else if (const double* real = value.GetValue<double>())
        number = NNumber(*real);
    else
        return false;
    return true;
}

// The text of a number as the checksum takes it.
std::string GetChecksumNumberText(const NNumber& number)
{
    if (!number.IsReal())
        return std::to_string(number.GetInt64());
    const double value = number.GetFloat64();
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    // Both 0.0 and -0.0 compare equal to zero, so both give "0" and the same checksum.
    if (value == 0.0)
        return "0";
    return FormatDouble(value);
}

// The checksum text except for the NaN and infinity spellings; the two must not be swapped.
std::string GetXMLNumberText(const NNumber& number)
{
    if (!number.IsReal())
        return std::to_string(number.GetInt64());
    const double value = number.GetFloat64();
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0)
        return "0";
    return FormatDouble(value);
}

// Least significant byte first on any host; example: 0x0102 gives 02 01 then six zero bytes.
// GetLittleEndian reads it back.
void PutLittleEndian(uint64_t value, uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

CVodirAnalyticsEventData::CVodirAnalyticsEventData(const CVodirAnalyticsEvent& event)
    : values(event.GetValues()), name(event.GetName()), time(event.GetTime())
{
}

CVodirAnalyticsEventData::CVodirAnalyticsEventData(const NString& theName, double theTime)
    : name(theName), time(theTime)
{
}

int64_t CVodirAnalyticsEventData::GetChecksum() const
{
    const std::string& text = name.GetStdString();
    const size_t n = text.size();
    // The name lies at offset 3 of a zeroed buffer n + 15 bytes long, and the time's raw bits
    // little-endian at n + 5; a 5-byte name gives 20 bytes with the time in bytes 10 to 17.
    // MetroHash64 of it, seed 0, starts the hash.
    std::vector<uint8_t> buffer(n + 15, 0);
    std::memcpy(buffer.data() + 3, text.data(), n);
    uint64_t timeBits = 0;
    std::memcpy(&timeBits, &time, sizeof(timeBits));
    PutLittleEndian(timeBits, buffer.data() + n + 5);

    uint8_t digest[8];
    MetroHash64::Hash(buffer.data(), buffer.size(), digest, 0);
    uint64_t hash = 0;
    std::memcpy(&hash, digest, sizeof(hash));

    for (const auto& [key, value] : values)
    {
        std::string pair = key.GetStdString();
        NNumber number;
        if (const NString* string = value.GetValue<NString>())
            pair += string->GetStdString();
        else if (const NData* data = value.GetValue<NData>())
            pair.append(reinterpret_cast<const char*>(data->begin()), data->GetSize());
        else if (GetNumberValue(value, number))
            pair += GetChecksumNumberText(number);
        // Each pair's XXH64 is XORed in, so the result does not depend on the values' order.
        hash ^= XXH64(pair.data(), pair.size(), 0);
    }
    return int64_t(hash);
}

std::unique_ptr<NXMLNode> CVodirAnalyticsEventData::Serialise() const
{
    auto event = std::make_unique<NXMLNode>(NXMLNodeType::Element, "event");
    event->SetElementAttribute("name", name);
    // The time uses the same 17-digit text; entries of unknown kind are skipped and an empty value
    // gets no text child.
    event->SetElementAttribute("time", NString(FormatDouble(time)));
    for (const auto& [key, value] : values)
    {
        NString type;
        NString text;
        NNumber number;
        if (const NString* string = value.GetValue<NString>())
        {
            type = "string";
            text = *string;
        }
        else if (const NData* data = value.GetValue<NData>())
        {
            type = "data";
            // Data is Base64 with a break every 72 characters.
            text = GetAnalyticsBase64(data->begin(), data->GetSize(), 72);
        }
        else if (GetNumberValue(value, number))
        {
            type = number.IsReal() ? "float" : "integer";
            text = NString(GetXMLNumberText(number));
        }
        else
            continue;

        auto* entry = event->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, "entry"));
        entry->SetElementAttribute("key", key.GetLength() > kMaxXMLKeyLength ? key.GetLeft(kMaxXMLKeyLength) : key);
        entry->SetElementAttribute("type", type);
        if (text.IsNotEmpty())
            entry->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, text));
    }
    return event;
}

bool CVodirAnalyticsEventData::EncodeValue(const NVariant& value, KAnalyticsValueType& type, NData& bytes)
{
    NNumber number;
    if (const NString* string = value.GetValue<NString>())
    {
        type = kAnalyticsValueString;
        bytes = NData(string->GetUTF8Size(), string->GetUTF8());
    }
    else if (const NData* data = value.GetValue<NData>())
    {
        type = kAnalyticsValueData;
        bytes = *data;
    }
    else if (GetNumberValue(value, number))
    {
        uint64_t bits = 0;
        if (number.IsReal())
        {
            type = kAnalyticsValueFloat;
            const double real = number.GetFloat64();
            std::memcpy(&bits, &real, sizeof(bits));
        }
        else
        {
            type = kAnalyticsValueInteger;
            bits = uint64_t(number.GetInt64());
        }
        uint8_t raw[8];
        PutLittleEndian(bits, raw);
        bytes = NData(sizeof(raw), raw);
    }
    else
        return false;
    return true;
}

NVariant CVodirAnalyticsEventData::DecodeValue(int64_t type, const NData& bytes)
{
    switch (type)
    {
        case kAnalyticsValueInteger:
        case kAnalyticsValueFloat:
        {
            // Anything but 8 bytes, like an unknown type code, gives an empty variant.
            if (bytes.GetSize() != 8)
                return NVariant();
            const uint64_t bits = GetLittleEndian(bytes.begin());
            if (type == kAnalyticsValueInteger)
                return NVariant(NNumber(int64_t(bits)));
            double real = 0.0;
            std::memcpy(&real, &bits, sizeof(real));
            return NVariant(NNumber(real));
        }
        case kAnalyticsValueString:
            return NVariant(NString(bytes, NStringEncoding::UTF8));
        case kAnalyticsValueData:
            return NVariant(bytes);
        default:
            return NVariant();
    }
}

// Standard Base64 with '=' padding; a lineLength of 0 keeps one line. A break goes in before the
// character that would pass lineLength, so the text never ends with one. Example: bytes 0x4D 0x61
// form group 0x4D6100 and give "TWE=".
NString GetAnalyticsBase64(const uint8_t* bytes, size_t size, size_t lineLength)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters per started group of three bytes, plus room for the breaks.
    text.reserve((size + 2) / 3 * 4 + (lineLength ? size / lineLength : 0));
    size_t column = 0;
    auto put = [&](char c) {
        if (lineLength != 0 && column == lineLength)
        {
            text += '\n';
            column = 0;
        }
        text += c;
        ++column;
    };
    for (size_t i = 0; i < size; i += 3)
    {
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
        const uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        put(i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=');
        put(i + 2 < size ? kAlphabet[group & 63] : '=');
    }
    return NString(text);
}
