// Oodle0 section decoder.
#include "granny_oodle0.h"

#include <string.h>

#include "granny_log.h"
#include "granny_memory.h"
#include "granny_oodle_internal.h"

namespace granny
{

// Counts and Symbols each take Capacity + 1 words. Capacity 255 needs 256 * 2 * 4 = 2048 bytes.
uint64 Oodle0ModelStorage(uint32 capacity)
{
    return (uint64(capacity) + 1) * 2 * sizeof(uint32);
}

// Picks the power-of-two width that minimises the larger of the width and what remains past up to
// 15 buckets; ties keep the smaller shift. For 100 slots the costs for shifts 0 to 7 are 86, 71,
// 41, 8, 16, 32, 64 and 128. The loop stops at width 128 > 101, and shift 3 gives covered 120.
void Oodle0BucketShift(uint32 slots, uint32* shift, uint32* covered)
{
    *shift = 0;
    *covered = 0;
    // Four or fewer slots get shift 0 and covered 0.
    if (slots <= 4)
        return;
    uint32 bestCost = 0;
    for (uint32 i = 0; i <= 15; ++i)
    {
        uint32 width = 1u << i;
        uint32 buckets = ((slots + width) >> i) - 1;
        if (buckets > 15)
            buckets = 15;
        uint32 rest = slots - buckets * width + 1; // wraps when negative: then it loses to every other cost
        uint32 cost = rest > width ? rest : width;
        if (i == 0 || cost < bestCost)
        {
            bestCost = cost;
            *shift = i;
        }
        if (width > slots + 1)
            break;
    }
    *covered = 15u << *shift;
}

void Oodle0ModelOpen(oodle0_model& model, uint32 slotLimit, uint32 capacity, void* storage)
{
    // The storage must hold Oodle0ModelStorage(capacity) bytes, with Counts first and Symbols
    // after it.
    uint32* words = static_cast<uint32*>(storage);
    model.SlotLimit = slotLimit;
    model.Capacity = capacity;
    model.Used = 0;
    model.Total = 3;
    model.Counts = words;
    model.Symbols = words + capacity + 1;
    // The model starts with only the escape, counted 3, so the first symbol decoded is an escape.
    model.Counts[0] = 3;
    Oodle0BucketShift(slotLimit, &model.Shift, &model.Covered);
}

void Oodle0ModelPrepare(oodle0_model& model)
{
    // Runs only once Total reaches 0x4000; otherwise it returns at once.
    if (model.Total < Oodle0RescaleTotal)
        return;
    uint32* counts = model.Counts;
    uint32* symbols = model.Symbols;
    // The bucket shift is recomputed from the slot count before pruning.
    Oodle0BucketShift(model.Used, &model.Shift, &model.Covered);
    counts[0] >>= 1;
    uint32 slot = 1;
    while (slot <= model.Used)
    {
        // A slot counted below 2 is dropped by moving the last slot into it. The slot index is not
        // advanced, so the moved slot is checked too.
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
        // After halving, every surviving count is at least 1. The most frequent symbol is swapped
        // to a bucket boundary: Covered once Used reaches it, otherwise Used rounded down to a
        // multiple of 1 << Shift, and never slot 0. With Used 50 and shift 3 it goes to slot 48.
        uint32 best = 1;
        for (uint32 i = 2; i <= model.Used; ++i)
            if (counts[i] > counts[best])
                best = i;
        if (counts[best])
        {
            uint32 place =
                model.Used >= model.Covered ? model.Covered : model.Used & ~((1u << model.Shift) - 1);
            if (place == 0)
                place = 1;
            uint32 count = counts[best], symbol = symbols[best];
            counts[best] = counts[place];
            symbols[best] = symbols[place];
            counts[place] = count;
            symbols[place] = symbol;
        }
    }
    // An escape halved to 0 returns as 2 while there is still room for new symbols.
    if (model.Used < model.SlotLimit && counts[0] == 0)
        counts[0] = 2;
    uint32 total = 0;
    for (uint32 i = 0; i <= model.Used; ++i)
        total += counts[i];
    model.Total = total;
}

// Linear scan in slot order. A value past the first Used counts falls to the last slot, whose
// interval starts at the sum of all the others. An escape counted 0 is skipped while any symbol
// slot exists.
uint32 Oodle0ModelFind(const oodle0_model& model, uint32 value, uint32* start)
{
    uint32 low = 0;
    for (uint32 slot = 0; slot < model.Used; ++slot)
    {
        if (value < low + model.Counts[slot])
        {
            *start = low;
            return slot;
        }
        low += model.Counts[slot];
    }
    *start = low;
    return model.Used;
}

void Oodle0ModelBump(oodle0_model& model, uint32 slot)
{
    ++model.Counts[slot];
    ++model.Total;
}

bool Oodle0ModelAppend(oodle0_model& model, uint32 symbol)
{
    // Fails once Used reaches either the storage capacity or the header's slot limit.
    if (model.Used >= model.Capacity || model.Used >= model.SlotLimit)
        return false;
    ++model.Used;
    model.Counts[model.Used] = 2;
    model.Symbols[model.Used] = symbol;
    model.Total += 2;
    // Filling the last slot removes the escape, so Total drops by its count and no further escape
    // can be decoded.
    if (model.Used == model.SlotLimit)
    {
        model.Total -= model.Counts[0];
        model.Counts[0] = 0;
    }
    return true;
}

namespace
{

// The coder works on 31-bit registers: Mask31 keeps them in range, Bit30 is their top bit and
// Bit29 the next one down.
const uint32 Mask31 = 0x7FFFFFFF;
const uint32 Bit30 = 0x40000000;
const uint32 Bit29 = 0x20000000;

// Arithmetic decoder over 32-bit words read from their low bit up; bits past the stored words are zero up to
// one word of slack, then the stream is over-read.
struct arith_decoder
{
    const uint8* Words;
    uint64 BitPosition;
    uint64 BitCount;
    uint32 Low;
    uint32 High;
    uint32 Code;
    bool Broken;

    uint32 NextBit()
    {
        uint64 at = BitPosition++;
        if (at >= BitCount)
        {
            if (at >= BitCount + 32)
                Broken = true;
            return 0;
        }
        // Bits are read from the low bit of each byte upward.
        return (Words[at >> 3] >> (at & 7)) & 1;
    }

    void Start()
    {
        Low = 0;
        High = Mask31;
        Code = 0;
        // The first 31 bits fill Code, with the first bit read ending up highest.
        for (int i = 0; i < 31; ++i)
            Code = (Code << 1) | NextBit();
    }

    uint32 Value(uint32 total)
    {
        if (Code < Low || Code > High || total == 0)
        {
            Broken = true;
            return 0;
        }
        uint64 span = uint64(High) - Low + 1;
        // Maps Code back to a cumulative value. With Low 0, High 0x7FFFFFFF, Code 0x40000000 and
        // total 4, ((2^30 + 1) * 4 - 1) / 2^31 gives 2. The result is clamped below total.
        uint64 value = ((uint64(Code) - Low + 1) * total - 1) / span;
        return value < total ? uint32(value) : total - 1;
    }

    void Consume(uint32 start, uint32 size, uint32 total)
    {
        uint64 span = uint64(High) - Low + 1;
        uint32 low = Low;
        // High is computed from the old Low before Low is overwritten.
        High = uint32(low + span * (uint64(start) + size) / total - 1);
        Low = uint32(low + span * start / total);
        // While the top bits of Low and High agree they are settled, so all three registers shift
        // left one bit.
        while (((Low ^ High) & Bit30) == 0)
        {
            Low = (Low << 1) & Mask31;
            High = ((High << 1) | 1) & Mask31;
            Code = ((Code << 1) | NextBit()) & Mask31;
        }
        // When Low is 01... and High is 10..., the interval straddles the middle, so it is widened
        // around it. Flipping bit 30 of Code keeps Code in step.
        while ((Low & Bit29) && !(High & Bit29))
        {
            Low = (Low << 1) & (Mask31 & ~Bit30);
            High = ((High << 1) | Bit30 | 1) & Mask31;
            Code = (((Code << 1) | NextBit()) ^ Bit30) & Mask31;
        }
    }

    uint32 Uniform(uint32 count)
    {
        // Returns an equiprobable value in [0, count); on a broken stream the interval is left
        // alone.
        uint32 value = Value(count);
        if (!Broken)
            Consume(value, 1, count);
        return value;
    }
};

bool DecodeSymbol(arith_decoder& coder, oodle0_model& model, uint32 newRange, uint32* symbol)
{
    // Prepare must come first so that Total is current when the value is scaled.
    Oodle0ModelPrepare(model);
    uint32 value = coder.Value(model.Total);
    if (coder.Broken)
        return false;
    uint32 start;
    uint32 slot = Oodle0ModelFind(model, value, &start);
    coder.Consume(start, model.Counts[slot], model.Total);
    Oodle0ModelBump(model, slot);
    // Any slot but 0 is a known symbol. Slot 0 is the escape, which appends a slot and reads its
    // symbol uniformly from newRange.
    if (slot)
    {
        *symbol = model.Symbols[slot];
        return true;
    }
    // An escape is invalid when newRange is 0 or the model is full.
    if (newRange == 0 || !Oodle0ModelAppend(model, 0))
        return false;
    *symbol = coder.Uniform(newRange);
    // Append stored 0 as the symbol; the decoded value overwrites it.
    model.Symbols[model.Used] = *symbol;
    return !coder.Broken;
}

const uint32 HighCapacity = 65535;

// Lengths holds one model per previous length code, 0 to 64. Low carries a distance's low two bits
// and High the rest.
struct oodle0_lz
{
    oodle0_model Literal;
    oodle0_model Lengths[65];
    oodle0_model Low;
    oodle0_model High;
    uint32 Alphabet;
    uint32 MaxDistance;
    uint32 LowRange;
    uint32 BytesSoFar;
    uint32 PreviousLength;
};

// Model storage follows the struct in the order OpenPart opens the models, each sized by its fixed
// capacity.
uint64 WorkingMemorySize()
{
    return sizeof(oodle0_lz) + Oodle0ModelStorage(LiteralCapacity) + 65 * Oodle0ModelStorage(LengthCapacity) +
           Oodle0ModelStorage(LowCapacity) + Oodle0ModelStorage(HighCapacity);
}

void OpenPart(oodle0_lz& lz, uint8* storage, const uint32 header[3])
{
    // Header word 0 holds the literal alphabet in its low 9 bits and the maximum distance above
    // them. Word 1 holds the literal slot limit in its low 9 bits and the High slot limit above
    // them. Word 2 holds four 8-bit slot limits for the length models.
    lz.Alphabet = header[0] & 0x1FF;
    lz.MaxDistance = header[0] >> 9;
    lz.BytesSoFar = 0;
    lz.PreviousLength = 0;
    auto open = [&storage](oodle0_model& model, uint32 slots, uint32 values, uint32 capacity)
    {
        Oodle0ModelOpen(model, slots, Smaller(Smaller(slots, values), capacity), storage);
        // Storage advances by the fixed capacity whatever capacity the model received, so every
        // part reuses the same layout.
        storage += Oodle0ModelStorage(capacity);
    };
    open(lz.Literal, header[1] & 0x1FF, lz.Alphabet, LiteralCapacity);
    for (uint32 k = 0; k < 65; ++k)
    {
        // Models 0-15 take the top byte of word 2, 16-31 the next byte, 32-47 the next, and 48-64
        // the low byte.
        uint32 shift = k < 16 ? 24 : k < 32 ? 16 : k < 48 ? 8 : 0;
        open(lz.Lengths[k], (header[2] >> shift) & 0xFF, 65, LengthCapacity);
    }
    lz.LowRange = Smaller(lz.MaxDistance, 4);
    open(lz.Low, lz.LowRange, lz.LowRange, LowCapacity);
    open(lz.High, header[1] >> 9, (lz.MaxDistance >> 2) + 1, HighCapacity);
}

bool DecodePart(arith_decoder& coder, oodle0_lz& lz, uint8* dest, uint32* total, uint32 end)
{
    while (*total < end)
    {
        // Past the stored bits the stream can only be damaged: stop rather than decode zeros.
        if (coder.Broken)
            return false;
        uint32 code;
        // The length code is coded in the context of the previous code.
        if (!DecodeSymbol(coder, lz.Lengths[lz.PreviousLength], 65, &code) || code > 64)
            return false;
        lz.PreviousLength = code;
        if (code == 0)
        {
            uint32 literal;
            if (!DecodeSymbol(coder, lz.Literal, lz.Alphabet, &literal) || literal > 255)
                return false;
            dest[(*total)++] = uint8(literal);
            ++lz.BytesSoFar;
            continue;
        }
        // Codes 1 to 60 mean lengths 2 to 61; codes 61 to 64 index LongLengths.
        uint32 length = code <= 60 ? code + 1 : LongLengths[code - 61];
        uint32 low, high;
        // The high part's range is limited by what this part has output, so it grows with
        // BytesSoFar.
        if (!DecodeSymbol(coder, lz.Low, lz.LowRange, &low) ||
            !DecodeSymbol(coder, lz.High, (Smaller(lz.MaxDistance, lz.BytesSoFar) >> 2) + 1, &high))
            return false;
        // For example, low 2 and high 3 give 2 + 12 + 1 = 15.
        uint64 distance = uint64(low) + 4 * uint64(high) + 1;
        // The match must lie inside the output written so far, counted across parts, and must end
        // by this part's end.
        if (distance > *total || length > end - *total)
            return false;
        uint8* at = dest + *total;
        // Copying byte by byte lets overlapping matches repeat their source.
        for (uint32 i = 0; i < length; ++i)
            at[i] = at[i - distance];
        *total += length;
        lz.BytesSoFar += length;
        if (coder.Broken)
            return false;
    }
    return true;
}

} // namespace

bool Oodle0Decompress(bool byteReversed, int32 storedSize, void* source, int32 first16, int32 first8,
                      int32 expandedSize, void* dest)
{
    // The first 36 bytes hold nine header words, three per part.
    if (storedSize < 36 || first16 < 0 || first16 > first8 || first8 > expandedSize || !source || !dest)
        return false;
    uint8* bytes = static_cast<uint8*>(source);
    // The reader leaves four bytes of room after the stored bytes.
    uint64 aligned = AlignN(uint64(storedSize), 4);
    // The zero padding is written into the source buffer itself.
    memset(bytes + storedSize, 0, size_t(aligned - uint64(storedSize)));
    // The reversal covers the headers and the coded bits alike.
    if (byteReversed)
        Reverse32(aligned, bytes);
    uint32 headers[9];
    memcpy(headers, bytes, sizeof(headers));

    uint64 size = WorkingMemorySize();
    uint8* memory = static_cast<uint8*>(GrannyAllocate(8, size, AllocationTemporary));
    if (!memory)
    {
        GrannyLog(ErrorLogMessage, CompressionLogMessage, "Oodle0Decompress unable to alloc %d bytes",
                  int32(size));
        return false;
    }
    oodle0_lz& lz = *reinterpret_cast<oodle0_lz*>(memory);
    // The coder starts after the headers and reads the rest of the aligned buffer as bits.
    arith_decoder coder = {bytes + 36, 0, (aligned - 36) * 8, 0, 0, 0, false};
    coder.Start();
    const uint32 ends[3] = {uint32(first16), uint32(first8), uint32(expandedSize)};
    uint32 total = 0;
    bool ok = true;
    // Each part opens fresh models over the same storage but keeps the coder and the running
    // output total, so the ends are absolute positions.
    for (int part = 0; ok && part < 3; ++part)
    {
        OpenPart(lz, memory + sizeof(oodle0_lz), headers + 3 * part);
        ok = DecodePart(coder, lz, static_cast<uint8*>(dest), &total, ends[part]);
    }
    GrannyDeallocate(memory);
    // Broken is checked once more, since the last symbol may have read past the slack.
    return ok && !coder.Broken;
}

} // namespace granny
