/*
 * Converts one unlocked achievement between its XML element and its in-memory record, with dates
 * carried as whole milliseconds since 1970. FromXMLNode checks the id and the date before touching
 * any field, and ToXMLData writes the same element shape back, leaving out the date element when
 * the record has none.
 */
#include "Achievements/CVodirNetXMLAchievement.h"

#include "NTimeUtilities.h"
#include "NXMLEncoder.h"

#include <cmath>
#include <string>

namespace
{
// Decimal digits only, surrounding blanks allowed; false on anything else or on overflow.
bool ReadUnsigned(const NString& text, uint64_t& value)
{
    const std::string& s = text.GetStdString();
    size_t start = s.find_first_not_of(" \t\r\n");
    size_t end = s.find_last_not_of(" \t\r\n");
    if (start == std::string::npos)
        return false;
    uint64_t result = 0;
    for (size_t index = start; index <= end; ++index)
    {
        const char c = s[index];
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // Stops before result * 10 + digit can pass UINT64_MAX, so a too-long run of digits fails
        // instead of wrapping.
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}
} // namespace

uint64_t CVodirNetXMLAchievement::ToServerTime(const NDate& date)
{
    // kNTimeSince1970 shifts the date onto the 1970 epoch before scaling; for example 1.2345
    // seconds after 1970 rounds to 1235 ms.
    const double milliseconds = std::round((date.GetTime() + kNTimeSince1970) * 1000.0);
    // Written as a negated comparison so a NaN also yields 0, along with dates at or before 1970.
    if (!(milliseconds > 0.0))
        return 0;
    // Clamped to INT64_MAX so the written value still reads as positive once FromXMLNode casts it
    // to int64_t.
    if (milliseconds >= 9223372036854775807.0)
        return uint64_t(INT64_MAX);
    return uint64_t(milliseconds);
}

NDate CVodirNetXMLAchievement::FromServerTime(uint64_t milliseconds)
{
    return NDate(double(milliseconds) / 1000.0 - kNTimeSince1970);
}

VodirNetErr CVodirNetXMLAchievement::FromXMLNode(const NXMLNode& node)
{
    if (!node.IsElement("unlocked-achievement"))
        return kKNetErr_Unknown;
    const NXMLNode* idNode = node.GetChildElement("id");
    const NXMLNode* dateNode = node.GetChildElement("unlocked-date");
    if (idNode == nullptr || dateNode == nullptr)
        return kKNetErr_Unknown;
    uint64_t milliseconds = 0;
    // Zero and values that turn negative as int64_t are rejected, matching what ToServerTime can
    // emit for a dated record.
    if (!ReadUnsigned(dateNode->GetElementContents(), milliseconds) || int64_t(milliseconds) <= 0)
        return kKNetErr_Unknown;
    const NString id = idNode->GetElementContents();
    if (id.IsEmpty())
        return kKNetErr_Unknown;
    mID = id;
    mHasDate = true;
    mDate = FromServerTime(milliseconds);
    return kKNetErr_None;
}

NData CVodirNetXMLAchievement::ToXMLData() const
{
    // The id is entity-encoded so markup characters in it cannot break the element.
    std::string text = "\t<unlocked-achievement>\n\t\t<id>" + NXMLEncoder::EncodeText(mID).GetStdString() + "</id>\n";
    if (mHasDate)
        text += "\t\t<unlocked-date>" + std::to_string(ToServerTime(mDate)) + "</unlocked-date>\n";
    text += "\t</unlocked-achievement>\n";
    return NData(text.size(), text.data());
}
