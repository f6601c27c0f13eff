// Achievement documents from outside (unlocked lists, unlock replies, definitions): any bytes must read as an
// error or as entries that write and read back the same.
#include "Achievements/VodirNetAchievementTypes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData bytes(size, data);
    CVodirNetAchievementDict unlocked;
    if (unlocked.FromXMLData(bytes) == kKNetErr_None)
    {
        CVodirNetAchievementDict back;
        if (back.FromXMLData(unlocked.ToXMLData()) != kKNetErr_None && !unlocked.IsEmpty())
            __builtin_trap();
        if (back.GetSize() != unlocked.GetSize())
            __builtin_trap();
        for (const auto& [id, entry] : unlocked.GetMap())
        {
            const CVodirNetXMLAchievement* read = back.Find(id);
            if (read == nullptr || !entry.HasDate() ||
                CVodirNetXMLAchievement::ToServerTime(read->GetDate()) !=
                    CVodirNetXMLAchievement::ToServerTime(entry.GetDate()))
                __builtin_trap();
        }
    }
    CVodirNetAchievementDetailsDict definitions;
    if (definitions.FromXMLData(bytes) == kKNetErr_None)
        for (const auto& [id, details] : definitions.GetMap())
            if (details.GetID() != id)
                __builtin_trap();
    return 0;
}
