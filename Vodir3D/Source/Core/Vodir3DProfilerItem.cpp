/*
 * Turns profiler items into text. The constructor empties the three strings. SetName and
 * SetDescription copy into their fixed arrays. Each Evaluate writes the numeric value into
 * valueText, either as a signed integer or as a byte count with a binary unit.
 */
#include "Core/Vodir3DProfilerItem.h"

#include <cstdio>
#include <cstring>

namespace
{
void CopyText(char (&target)[256], const char* text)
{
    if (text == nullptr)
        return;
    // Stops at 254 bytes, so the copy and its terminator fit the 256-byte array with room to
    // spare. For example, a 300-character name keeps its first 254 characters.
    const size_t length = strnlen(text, 254);
    std::memcpy(target, text, length);
    target[length] = '\0';
}
} // namespace

CVodirProfilerItem_Base::CVodirProfilerItem_Base()
{
    // All three strings start empty, so an item that is never named still shows as empty text.
    name[0] = valueText[0] = description[0] = '\0';
}

void CVodirProfilerItem_Base::SetName(const char* text)
{
    CopyText(name, text);
}

void CVodirProfilerItem_Base::SetDescription(const char* text)
{
    CopyText(description, text);
}

void CVodirProfilerItem_Int64::Evaluate()
{
    std::snprintf(valueText, sizeof(valueText), "%lld", static_cast<long long>(value));
}

void CVodirProfilerItem_DataSize::Evaluate()
{
    if (value == 0)
    {
        std::snprintf(valueText, sizeof(valueText), "0B");
        return;
    }
    // The gibibyte test runs on the float and the others on the integer. Each test is strictly
    // greater than, so exactly 1024 prints as 1024.0B, while 1536 passes the 1024 test and prints
    // as 1.5KiB.
    const float f = float(value);
    if (f > 1073741824.0f)
        std::snprintf(valueText, sizeof(valueText), "%.1f%s", f / 1073741824.0f, "GiB");
    else if (value > 1048576)
        std::snprintf(valueText, sizeof(valueText), "%.1f%s", f / 1048576.0f, "MiB");
    else if (value > 1024)
        std::snprintf(valueText, sizeof(valueText), "%.1f%s", f / 1024.0f, "KiB");
    else
        std::snprintf(valueText, sizeof(valueText), "%.1f%s", f, "B");
}
