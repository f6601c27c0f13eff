/*
 * Holds a 16-byte identifier. New identifiers come from random bytes with the version and variant
 * bits forced. Others come from given bytes or parsed text, and the all-zero value serves as nil.
 */
#include "NUUID.h"

#include "NRandom.h"

#include <xxhash.h>

#include <cstdio>

NUUID::NUUID()
{
    // Falls back to NRandom only when the cryptographic source reports an error.
    if (NRandomCryptographicGenerator::GetData(mBytes.size(), mBytes.data()) != kNoErr)
        NRandom::GetData(mBytes.size(), mBytes.data());
    // The high nibble of byte 6 becomes 4, and the top two bits of byte 8 become binary 10; every
    // other bit keeps its random value.
    mBytes[6] = uint8_t((mBytes[6] & 0x0F) | 0x40); // version 4
    mBytes[8] = uint8_t((mBytes[8] & 0x3F) | 0x80); // RFC 4122 variant
}

NUUID::NUUID(const Bytes& bytes) : mBytes(bytes) {}

NUUID::NUUID(const NString& text)
{
    // mBytes starts zeroed, so text that fails to parse leaves the nil value.
    SetValue(text);
}

NUUID NUUID::GetNil()
{
    // The tag constructor skips the random fill, leaving all 16 bytes zero.
    return NUUID(Nil{});
}

bool NUUID::IsValid() const
{
    for (uint8_t byte : mBytes)
    {
        if (byte != 0)
            return true;
    }
    return false;
}

NString NUUID::GetString() const
{
    // 36 characters plus the terminator.
    char text[37];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  mBytes[0], mBytes[1], mBytes[2], mBytes[3], mBytes[4], mBytes[5], mBytes[6], mBytes[7],
                  mBytes[8], mBytes[9], mBytes[10], mBytes[11], mBytes[12], mBytes[13], mBytes[14],
                  mBytes[15]);
    return NString(text);
}

bool NUUID::SetValue(const NString& text)
{
    std::string_view view = text.GetStdString();
    // Braces are stripped only as a pair around exactly 36 characters.
    if (view.size() == 38 && view.front() == '{' && view.back() == '}')
        view = view.substr(1, 36);
    if (view.size() != 36)
        return false;

    Bytes bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < view.size(); i++)
    {
        const char c = view[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
            continue;
        }
        uint8_t value = 0;
        if (c >= '0' && c <= '9')
            value = uint8_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = uint8_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = uint8_t(c - 'A' + 10);
        else
            return false;
        // Even nibbles fill the high half of a byte and odd ones the low half: "1A" gives 0x10,
        // then 0x1A in byte 0. Dashes are skipped without counting, so the 32 digits fill all 16
        // bytes.
        bytes[nibble / 2] = uint8_t(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        nibble++;
    }
    // Bytes are stored only after the whole text has parsed, so a failure leaves the value
    // unchanged.
    mBytes = bytes;
    return true;
}

uint64_t NUUID::GetHash() const
{
    return XXH3_64bits(mBytes.data(), mBytes.size());
}
