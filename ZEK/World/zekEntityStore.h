#pragma once

// Shared by the entity records and the manager while a store is read or written.

#include "crStrID.h"
#include "psStream.h"

#include <cstdint>

// Returns the error of a persist step that failed.
#define ZEK_P(expr)                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (const char* zekErr_ = (expr))                                                                    \
            return zekErr_;                                                                                  \
    } while (0)

namespace ZEK::EntityStore
{

// While a store is read: the block size, an upper bound for every count (each element takes a byte or more).
void SetCountLimit(uint32_t limit);
// Reads or writes a count; a read count above the limit is a persist error.
const char* PersistCount(YOK::IPersistStream& s, uint32_t& n);
// Checks a count about to be read against the limit.
const char* PersistCountLimitOnly(uint32_t n);
const char* PersistStrID(YOK::IPersistStream& s, YOK::StrID& id);
// The number of spot types, which fixes the number of spot range pairs of a state.
uint32_t GetSpotTypeMapSize();

} // namespace ZEK::EntityStore
