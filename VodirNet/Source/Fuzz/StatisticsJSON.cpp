// Statistic definitions and value replies from outside: any bytes must give a result without reading past
// them, and a value set only of defined statistics.
#include "Stats/CStatsResponders.h"

#include "NJSONEncoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const NData bytes(size - 1, data + 1);
    if ((data[0] & 1) != 0)
    {
        const NVariant decoded = NJSONEncoder::Decode(bytes);
        if (const NArray* array = decoded.GetValue<NArray>())
            CStatistics::SetStatDefinitions(*array);
        return 0;
    }
    CStatistics statistics;
    if (CReadStatsResponder::ReadReply(bytes, statistics) == kKNetErr_None)
    {
        StNMutex hold(CStatistics::GetDefinitionsLock());
        for (const VodirNetStatInfo_t& info : statistics.GetAll())
        {
            const VodirNetStatInfo_t* definition = CStatistics::GetStatDefinition(info.mKey);
            if (definition == nullptr || definition->mIsInteger != info.mIsInteger)
                __builtin_trap();
        }
    }
    return 0;
}
