// Oodle0 section decoder: LZ77 over a 31-bit arithmetic coder with adaptive escape models.
#pragma once

#include "granny_types.h"

namespace granny
{

// Adaptive model: slot 0 is the escape, slots 1..Used hold symbols, searched by cumulative count in slot
// order.
struct oodle0_model
{
    uint32 SlotLimit;
    uint32 Capacity;
    uint32 Used;
    uint32 Total;
    uint32 Shift;
    uint32 Covered;
    uint32* Counts;  // [Capacity + 1]
    uint32* Symbols; // [Capacity + 1]
};

const uint32 Oodle0RescaleTotal = 0x4000;

uint64 Oodle0ModelStorage(uint32 capacity);
void Oodle0ModelOpen(oodle0_model& model, uint32 slotLimit, uint32 capacity, void* storage);
// Rescales when the total has reached 0x4000; called before every symbol.
void Oodle0ModelPrepare(oodle0_model& model);
// The slot holding cumulative value `value` (below Total), and where its interval starts.
uint32 Oodle0ModelFind(const oodle0_model& model, uint32 value, uint32* start);
// The bucket shift for a slot count and the slots the buckets cover.
void Oodle0BucketShift(uint32 slots, uint32* shift, uint32* covered);
void Oodle0ModelBump(oodle0_model& model, uint32 slot);
// Appends a slot with count 2; drops the escape once the last slot is taken. False when there is no room.
bool Oodle0ModelAppend(oodle0_model& model, uint32 symbol);

bool Oodle0Decompress(bool byteReversed, int32 storedSize, void* source, int32 first16, int32 first8,
                      int32 expandedSize, void* dest);

} // namespace granny
