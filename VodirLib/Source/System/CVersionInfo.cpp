/*
 * Parses version text by trying a fixed list of scanf-like patterns in order and keeping the first
 * that reads its full count of numbers, then packs the fields into a 32-bit number. A small local
 * scanner takes the place of sscanf, so overlong numbers saturate instead of overflowing. Patterns
 * with four numbers are tried before shorter ones, so the longest matching form wins.
 */
#include "System/CVersionInfo.h"

#include <cctype>
#include <cstdint>

namespace
{
// Reads one "%u" conversion as scanf does (spaces, an optional sign, digits), saturating instead of
// overflowing. False when no digit follows.
bool ReadNumber(const char*& at, unsigned& value)
{
    const char* p = at;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
    {
        number = number * 10 + uint64_t(*p++ - '0');
        // Clamped just above the 32-bit range so further digits cannot overflow the 64-bit
        // accumulator; the final value then becomes UINT32_MAX.
        if (number > UINT32_MAX)
            number = uint64_t(UINT32_MAX) + 1;
    }
    value = number > UINT32_MAX ? UINT32_MAX : (negative ? 0u - unsigned(number) : unsigned(number));
    at = p;
    return true;
}

// Matches a pattern of "%u" conversions and literal characters; returns how many values were stored.
int Scan(const char* text, const char* pattern, unsigned* const values[4])
{
    int stored = 0;
    const char* at = text;
    for (const char* p = pattern; *p != '\0'; ++p)
    {
        // Only "%u" is a conversion; every other pattern character must equal the next text
        // character, and the text's terminator fails any such comparison.
        if (p[0] == '%' && p[1] == 'u')
        {
            // Stops at the first number that cannot be read; the count so far tells the caller how
            // far the text matched.
            if (!ReadNumber(at, *values[stored]))
                return stored;
            ++stored;
            ++p;
        }
        else if (*at++ != *p)
            return stored;
    }
    // Text after the pattern's end is not checked, so "1.2x" still fills two values.
    return stored;
}
} // namespace

CVersionInfo::CVersionInfo(const NString& text)
{
    unsigned major = 0, minor = 0, patch = 0, stage = kRelease, build = 0;
    // The return value is ignored; a text that matches no form keeps whatever numbers were read,
    // and each is cut to 16 bits below (70000 becomes 4464).
    DecodeVersion(text, major, minor, patch, stage, build);
    mMajor = uint16_t(major);
    mMinor = uint16_t(minor);
    mPatch = uint16_t(patch);
    mStage = uint16_t(stage);
    mBuild = uint16_t(build);
}

bool CVersionInfo::DecodeVersion(const NString& text, unsigned& major, unsigned& minor, unsigned& patch,
                                 unsigned& stage, unsigned& build)
{
    major = minor = patch = build = 0;
    stage = kRelease;
    unsigned* const withPatch[4] = {&major, &minor, &patch, &build};
    // Forms without a patch send their third number to build, so patch stays zero.
    unsigned* const withoutPatch[4] = {&major, &minor, &build, nullptr};
    struct Form
    {
        const char* pattern;
        unsigned* const* values;
        int needs;
        unsigned stage;
    } const forms[] = {
        {"%u.%u.%u.%u", withPatch, 4, kRelease}, {"%u.%u.%ua%u", withPatch, 4, kAlpha},
        {"%u.%u.%ub%u", withPatch, 4, kBeta},    {"%u.%u.%ud%u", withPatch, 4, kDevelopment},
        {"%u.%u.%u", withPatch, 3, kRelease},    {"%u.%ua%u", withoutPatch, 3, kAlpha},
        {"%u.%ub%u", withoutPatch, 3, kBeta},    {"%u.%ud%u", withoutPatch, 3, kDevelopment},
        {"%u.%u", withPatch, 2, kRelease},
    };
    const char* utf8 = text.GetUTF8();
    for (const Form& form : forms)
    {
        // Failed attempts may already have written some fields, and later forms overwrite the
        // fields they read. For "1.2.3b5" the first two forms stop after three values, at '.' and
        // at 'a', and the third form matches with stage beta and build 5.
        if (Scan(utf8, form.pattern, form.values) == form.needs)
        {
            if (form.stage != kRelease)
                stage = form.stage;
            return true;
        }
    }
    return false;
}

uint32_t CVersionInfo::GetAsNumber(bool withStage) const
{
    if (withStage)
        return uint32_t(mMajor & 0xFF) << 24 | uint32_t(mMinor & 0xF) << 20 | uint32_t(mPatch & 0xF) << 16 |
               uint32_t(mStage & 0xFF) << 8 | uint32_t(mBuild & 0xFF);
    // Without the stage, the same version packs as 0x01020305 and the stage is dropped.
    return uint32_t(mMajor & 0xFF) << 24 | uint32_t(mMinor & 0xFF) << 16 | uint32_t(mPatch & 0xFF) << 8 |
           uint32_t(mBuild & 0xFF);
}
