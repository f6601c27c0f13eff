// Oodle1 section decoder: LZ77 over a byte-wise range coder with adaptive escape models.
#pragma once

#include "granny_types.h"

namespace granny
{

// Adaptive model: slot 0 is the escape, slots 1..Used hold symbols; the cumulative table over 0x8000..0xC000
// covers the escape and the first TableSlots slots and is rebuilt at growing intervals.
struct oodle1_model
{
    uint32 MaxValue;
    uint32 SlotLimit;
    uint32 Capacity;
    uint32 TotalLimit;
    uint32 IntervalLimit;
    uint32 Threshold;
    uint32 Interval;
    uint32 Total;
    uint32 Used;
    uint32 TableSlots;
    uint32* Counts;  // [Capacity + 1]
    uint32* Symbols; // [Capacity + 1]
    uint32* Table;   // [Capacity + 2]
};

// Bytes of storage a model of `capacity` slots needs.
uint64 Oodle1ModelStorage(uint32 capacity);
void Oodle1ModelOpen(oodle1_model& model, uint32 maxValue, uint32 slotLimit, uint32 capacity, void* storage);
// Rebuilds the table when the total has reached the threshold; called before every symbol.
void Oodle1ModelPrepare(oodle1_model& model);
// The table slot whose interval holds `target` (0..0x3FFF).
uint32 Oodle1ModelFind(const oodle1_model& model, uint32 target);
void Oodle1ModelBump(oodle1_model& model, uint32 slot, uint32 amount);
// Appends a slot with count 2; drops the escape once the last slot is taken. False when there is no room.
bool Oodle1ModelAppend(oodle1_model& model, uint32 symbol);

const uint32 Oodle1RangeBottom = 0x800000;
const uint32 Oodle1TableBits = 14;

bool Oodle1Decompress(bool byteReversed, int32 storedSize, void* source, int32 first16, int32 first8,
                      int32 expandedSize, void* dest);
int32 GetOodle1CompressBufferPaddingSize();

} // namespace granny
