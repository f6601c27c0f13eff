// Oodle1 section decoder.
#include "granny_oodle1.h"

#include <string.h>

#include "granny_log.h"
#include "granny_memory.h"
#include "granny_oodle_internal.h"

namespace granny
{

// Counts and Symbols take Capacity + 1 words each and Table takes Capacity + 2, hence 3 * Capacity
// + 4.
uint64 Oodle1ModelStorage(uint32 capacity)
{
    return (uint64(capacity) * 3 + 4) * sizeof(uint32);
}

void Oodle1ModelOpen(oodle1_model& model, uint32 maxValue, uint32 slotLimit, uint32 capacity, void* storage)
{
    uint32* words = static_cast<uint32*>(storage);
    model.MaxValue = maxValue;
    model.SlotLimit = slotLimit;
    model.Capacity = capacity;
    // TotalLimit allows 32 per possible value, clamped to 256 to 15160. maxValue 64 gives 2048,
    // and maxValue 255 gives 8160.
    uint32 totalLimit = maxValue * 32;
    if (uint64(maxValue) * 32 >= 15168)
        totalLimit = 15160;
    if (totalLimit < 256)
        totalLimit = 256;
    model.TotalLimit = totalLimit;
    // IntervalLimit is twice maxValue, capped at half of TotalLimit minus 32 and raised to at
    // least 128. maxValue 64 gives 128, and 255 gives min(510, 4048) = 510.
    uint32 limit = maxValue * 2 < totalLimit / 2 - 32 ? maxValue * 2 : totalLimit / 2 - 32;
    model.IntervalLimit = limit > 128 ? limit : 128;
    model.Threshold = 8;
    model.Interval = 4;
    model.Total = 4;
    model.Used = 0;
    model.TableSlots = 0;
    model.Counts = words;
    model.Symbols = words + capacity + 1;
    model.Table = words + 2 * (capacity + 1);
    // Table entries are offset by 0x8000. The starting table gives the lone escape the full width,
    // 0xC000 - 0x8000 = 0x4000.
    model.Counts[0] = 4;
    model.Table[0] = 0x8000;
    model.Table[1] = 0xC000;
}

namespace
{

// Works like the Oodle0 rescale, but the most frequent symbol moves to the last slot and an escape
// that reached 0 returns as 1.
void HalveModel(oodle1_model& model)
{
    uint32* counts = model.Counts;
    uint32* symbols = model.Symbols;
    counts[0] >>= 1;
    uint32 slot = 1;
    while (slot <= model.Used)
    {
        if (counts[slot] < 2)
        {
            counts[slot] = counts[model.Used];
            symbols[slot] = symbols[model.Used];
            --model.Used;
        }
        else
        {
            counts[slot] >>= 1;
            ++slot;
        }
    }
    if (model.Used)
    {
        uint32 best = 1;
        for (uint32 i = 2; i <= model.Used; ++i)
            if (counts[i] > counts[best])
                best = i;
        uint32 count = counts[best], symbol = symbols[best];
        counts[best] = counts[model.Used];
        symbols[best] = symbols[model.Used];
        counts[model.Used] = count;
        symbols[model.Used] = symbol;
    }
    uint32 total = 0;
    for (uint32 i = 0; i <= model.Used; ++i)
        total += counts[i];
    if (model.Used < model.SlotLimit && counts[0] == 0)
    {
        counts[0] = 1;
        ++total;
    }
    model.Total = total;
}

} // namespace

// The table is rebuilt only when Total reaches Threshold. Between rebuilds, new counts change
// Total but not the table.
void Oodle1ModelPrepare(oodle1_model& model)
{
    if (model.Total < model.Threshold)
        return;
    // Halving happens only once the threshold has reached TotalLimit, which keeps Total bounded.
    if (model.Threshold >= model.TotalLimit)
        HalveModel(model);
    if (model.Total == 0)
    {
        // Only a model that may hold no symbol at all gets here; keep its escape alive.
        model.Counts[0] = 1;
        model.Total = 1;
    }
    // Each count maps to about count * 0x4000 / Total table units. With only the escape at 4,
    // scale is 0x8000 and the escape spans (4 * 0x8000) >> 3 = 0x4000.
    uint32 scale = 0x20000 / model.Total;
    model.Table[0] = 0x8000;
    for (uint32 i = 0; i <= model.Used; ++i)
        model.Table[i + 1] = model.Table[i] + ((model.Counts[i] * scale) >> 3);
    // The last entry is set to 0xC000, so rounding losses go to the last slot.
    model.Table[model.Used + 1] = 0xC000;
    // Symbols appended after this point stay outside the table until the next rebuild;
    // DecodeSymbol1 reaches them through the escape.
    model.TableSlots = model.Used;
    // The spacing between rebuilds doubles from 4: Threshold becomes Total + 8, then Total + 16,
    // and so on until doubling would pass IntervalLimit. After that, each step is IntervalLimit.
    if (2 * model.Interval <= model.IntervalLimit)
    {
        model.Interval *= 2;
        model.Threshold = model.Total + model.Interval;
    }
    else
        model.Threshold = model.Total + model.IntervalLimit;
}

uint32 Oodle1ModelFind(const oodle1_model& model, uint32 target)
{
    // Finds the last table slot whose start is at or below target + 0x8000, never going past
    // TableSlots.
    uint32 at = 0x8000 + target;
    uint32 slot = 0;
    while (slot < model.TableSlots && model.Table[slot + 1] <= at)
        ++slot;
    return slot;
}

void Oodle1ModelBump(oodle1_model& model, uint32 slot, uint32 amount)
{
    model.Counts[slot] += amount;
    model.Total += amount;
}

bool Oodle1ModelAppend(oodle1_model& model, uint32 symbol)
{
    if (model.Used >= model.Capacity || model.Used >= model.SlotLimit)
        return false;
    ++model.Used;
    model.Counts[model.Used] = 2;
    model.Symbols[model.Used] = symbol;
    model.Total += 2;
    if (model.Used == model.SlotLimit)
    {
        model.Total -= model.Counts[0];
        model.Counts[0] = 0;
    }
    return true;
}

namespace
{

// Range decoder over the stored bytes; reads past them yield zeros up to the padding, then fail.
struct range_decoder
{
    const uint8* Bytes;
    uint64 Position;
    uint64 End;
    uint64 Limit;
    uint32 Code;
    uint32 Range;
    uint32 Carry;
    bool Overrun;

    uint32 NextByte()
    {
        if (Position < End)
            return Bytes[Position++];
        if (++Position > Limit)
            Overrun = true;
        return 0;
    }

    void Start()
    {
        uint32 first = NextByte();
        // Each byte is split: its high 7 bits enter Code now, and its low bit waits in Carry to
        // enter Code as bit 7 on the next shift.
        Code = first >> 1;
        Carry = first & 1;
        Range = 128;
    }

    void Renormalise()
    {
        // Refills a byte at a time whenever Range falls to Oodle1RangeBottom or below.
        while (Range <= Oodle1RangeBottom)
        {
            Range <<= 8;
            uint32 next = NextByte();
            Code = (Code << 8) | (Carry << 7) | (next >> 1);
            Carry = next & 1;
        }
    }

    uint32 Uniform(uint32 count)
    {
        Renormalise();
        // The last value takes the remainder of the range. Range 1000 and count 3 give step 333;
        // Code 700 yields value 2, leaving Code 34 and Range 1000 - 666 = 334.
        uint32 step = Range / count;
        uint32 value = Code / step;
        if (value > count - 1)
            value = count - 1;
        Code -= value * step;
        Range = value + 1 < count ? step : Range - value * step;
        return value;
    }
};

// One symbol through an adaptive model; a new symbol's value is uniform in [0, newRange).
bool DecodeSymbol1(range_decoder& coder, oodle1_model& model, uint32 newRange, uint32* symbol)
{
    Oodle1ModelPrepare(model);
    coder.Renormalise();
    // Table positions scale Range by 1 << Oodle1TableBits. Code / step can reach that bound when
    // Range is not a multiple of step, hence the clamp.
    uint32 step = coder.Range >> Oodle1TableBits;
    uint32 target = coder.Code / step;
    if (target > (1u << Oodle1TableBits) - 1)
        target = (1u << Oodle1TableBits) - 1;
    uint32 slot = Oodle1ModelFind(model, target);
    uint32 low = model.Table[slot] - 0x8000;
    uint32 size = model.Table[slot + 1] - model.Table[slot];
    coder.Code -= step * low;
    // The table's last slot takes the rest of Range, as in Uniform.
    coder.Range = low + size < (1u << Oodle1TableBits) ? step * size : coder.Range - step * low;
    Oodle1ModelBump(model, slot, 1);
    if (slot)
    {
        *symbol = model.Symbols[slot];
        return true;
    }
    // Symbols appended since the last rebuild are not in the table. One uniform bit chooses
    // between one of them, bumped by 2, and a new symbol.
    uint32 added = model.Used - model.TableSlots;
    if (added && coder.Uniform(2))
    {
        uint32 chosen = model.TableSlots + 1 + coder.Uniform(added);
        Oodle1ModelBump(model, chosen, 2);
        *symbol = model.Symbols[chosen];
        return true;
    }
    if (newRange == 0 || !Oodle1ModelAppend(model, 0))
        return false;
    *symbol = coder.Uniform(newRange);
    // Append stored 0 as the symbol; the uniform value overwrites it.
    model.Symbols[model.Used] = *symbol;
    return true;
}

const uint32 MiddleCapacity = 256;
const uint32 MiddleModels = 256;
const uint32 Oodle1HighCapacity = 256;
const uint32 MaximumDistance = 0x3FFFF;

// Literals uses four models picked by output position modulo 4. Middle holds one model per High
// symbol for the middle distance bits.
struct oodle1_lz
{
    oodle1_model Literals[4];
    oodle1_model Lengths[65];
    oodle1_model Low;
    oodle1_model High;
    oodle1_model Middle[MiddleModels];
    uint32 Alphabet;
    uint32 MaxDistance;
    uint32 LowRange;
    uint32 BytesSoFar;
    uint32 PreviousLength;
};

uint64 Oodle1WorkingMemorySize()
{
    // Model storage follows the struct in the order OpenPart1 opens the models, each sized by its
    // fixed capacity.
    return sizeof(oodle1_lz) + 4 * Oodle1ModelStorage(LiteralCapacity) +
           65 * Oodle1ModelStorage(LengthCapacity) + Oodle1ModelStorage(LowCapacity) +
           Oodle1ModelStorage(Oodle1HighCapacity) + MiddleModels * Oodle1ModelStorage(MiddleCapacity);
}

// Opens a part's models from its header; false when the header asks for more than the working memory holds.
bool OpenPart1(oodle1_lz& lz, uint8* storage, const uint32 header[3])
{
    uint32 alphabet = header[0] & 0x1FF, maxDistance = header[0] >> 9;
    // The High slot limit is bits 19 and up of word 1, plus one.
    uint32 literalSlots = header[1] & 0x1FF, highSlots = (header[1] >> 19) + 1;
    if (alphabet > 256 || maxDistance > MaximumDistance || highSlots > Oodle1HighCapacity)
        return false;
    lz.Alphabet = alphabet;
    lz.MaxDistance = maxDistance;
    lz.BytesSoFar = 0;
    lz.PreviousLength = 0;
    auto open = [&storage](oodle1_model& model, uint32 maxValue, uint32 slots, uint32 capacity)
    {
        Oodle1ModelOpen(model, maxValue, slots, Smaller(Smaller(slots, maxValue + 1), capacity), storage);
        storage += Oodle1ModelStorage(capacity);
    };
    for (oodle1_model& model : lz.Literals)
        open(model, alphabet ? alphabet - 1 : 0, literalSlots, LiteralCapacity);
    for (uint32 k = 0; k < 65; ++k)
    {
        uint32 shift = k < 16 ? 24 : k < 32 ? 16 : k < 48 ? 8 : 0;
        open(lz.Lengths[k], 64, (header[2] >> shift) & 0xFF, LengthCapacity);
    }
    // Low covers maxDistance + 1 values, at most 4, so maxDistance 2 gives 3.
    lz.LowRange = maxDistance < 4 ? maxDistance + 1 : 4;
    open(lz.Low, lz.LowRange - 1, lz.LowRange, LowCapacity);
    open(lz.High, maxDistance >> 10, highSlots, Oodle1HighCapacity);
    // Each Middle model covers (maxDistance >> 2) + 1 values, at most 256, so maxDistance 600
    // gives 151.
    uint32 middleRange = maxDistance < 1024 ? (maxDistance >> 2) + 1 : 256;
    for (uint32 i = 0; i < MiddleModels; ++i)
        open(lz.Middle[i], middleRange - 1, middleRange, MiddleCapacity);
    return true;
}

// Decodes until the output total reaches `end`; matches must stay inside what is already written.
bool DecodePart1(range_decoder& coder, oodle1_lz& lz, uint8* dest, uint32* total, uint32 end)
{
    while (*total < end)
    {
        uint32 code;
        if (!DecodeSymbol1(coder, lz.Lengths[lz.PreviousLength], 65, &code) || code > 64)
            return false;
        lz.PreviousLength = code;
        if (code == 0)
        {
            uint32 literal;
            if (!DecodeSymbol1(coder, lz.Literals[*total & 3], lz.Alphabet, &literal) || literal > 255)
                return false;
            dest[(*total)++] = uint8(literal);
            ++lz.BytesSoFar;
        }
        else
        {
            uint32 length = code <= 60 ? code + 1 : LongLengths[code - 61];
            // reach bounds the high and middle ranges by both the header's maximum distance and
            // what this part has output.
            uint32 reach = Smaller(lz.MaxDistance, lz.BytesSoFar);
            uint32 low, high, middle;
            // high must be below 256 before it indexes Middle.
            if (!DecodeSymbol1(coder, lz.Low, lz.LowRange, &low) ||
                !DecodeSymbol1(coder, lz.High, (reach >> 10) + 1, &high) || high >= MiddleModels ||
                !DecodeSymbol1(coder, lz.Middle[high], reach < 1024 ? (reach >> 2) + 1 : 256, &middle))
                return false;
            // For example, low 1, middle 10 and high 2 give 1 + 40 + 2048 + 1 = 2090.
            uint64 distance = uint64(low) + 4 * uint64(middle) + 1024 * uint64(high) + 1;
            if (distance > *total || length > end - *total)
                return false;
            uint8* at = dest + *total;
            for (uint32 i = 0; i < length; ++i)
                at[i] = at[i - distance];
            *total += length;
            lz.BytesSoFar += length;
        }
        // Checked after each command, so decoding stops as soon as a read passes the padding.
        if (coder.Overrun)
            return false;
    }
    return true;
}

} // namespace

int32 GetOodle1CompressBufferPaddingSize()
{
    return 8;
}

bool Oodle1Decompress(bool byteReversed, int32 storedSize, void* source, int32 first16, int32 first8,
                      int32 expandedSize, void* dest)
{
    if (storedSize < 36 || first16 < 0 || first16 > first8 || first8 > expandedSize || !source || !dest)
        return false;
    uint8* bytes = static_cast<uint8*>(source);
    // The reader leaves four bytes of room after the stored bytes.
    memset(bytes + storedSize, 0, size_t(AlignN(uint64(storedSize), 4) - uint64(storedSize)));
    uint32 headers[9];
    memcpy(headers, bytes, sizeof(headers));
    // Only the nine header words are byte-swapped; the coded bytes are read as stored.
    if (byteReversed)
        for (uint32& word : headers)
            word = Reverse32(word);

    uint64 size = Oodle1WorkingMemorySize();
    uint8* memory = static_cast<uint8*>(GrannyAllocate(8, size, AllocationTemporary));
    if (!memory)
    {
        GrannyLog(ErrorLogMessage, CompressionLogMessage, "Oodle1Decompress unable to alloc %d bytes",
                  int32(size));
        return false;
    }
    oodle1_lz& lz = *reinterpret_cast<oodle1_lz*>(memory);
    // Decoding starts at byte 36, after the headers. Reads past storedSize yield zeros for four
    // bytes before Overrun is set.
    range_decoder coder = {bytes, 36, uint64(storedSize), uint64(storedSize) + 4, 0, 0, 0, false};
    coder.Start();
    const uint32 ends[3] = {uint32(first16), uint32(first8), uint32(expandedSize)};
    uint32 total = 0;
    bool ok = true;
    // A header out of bounds or a decoding failure in any part stops the loop. All parts share the
    // coder and the running total.
    for (int part = 0; ok && part < 3; ++part)
        ok = OpenPart1(lz, memory + sizeof(oodle1_lz), headers + 3 * part) &&
             DecodePart1(coder, lz, static_cast<uint8*>(dest), &total, ends[part]);
    GrannyDeallocate(memory);
    return ok && !coder.Overrun;
}

} // namespace granny
