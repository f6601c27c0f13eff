// Test-only encoders: each mirrors its decoder step by step, sharing the adaptive models with it.
#include "GrannyTestCompressor.h"

#include <string.h>

#include <stdexcept>

#include "granny_bitknit.h"
#include "granny_file_format.h"
#include "granny_oodle0.h"
#include "granny_oodle1.h"

namespace granny_test_compressor
{

using granny::uint32;
using granny::uint64;

// Greedy match finder over one part through hash chains of three-byte prefixes.
struct Matcher
{
    // The whole buffer. Positions are absolute, and Start maps them onto Previous.
    const unsigned char* Data;
    size_t Start;
    // 65536 buckets, one per 16-bit hash, each holding the newest inserted position or -1.
    std::vector<int64_t> Head = std::vector<int64_t>(1 << 16, -1);
    // For each position in the part, the previous position with the same hash, so chains run from
    // newest to oldest.
    std::vector<int64_t> Previous;
    // The next position not yet hashed. Positions are inserted lazily, only up to the one being
    // searched.
    size_t Inserted;

    Matcher(const unsigned char* data, size_t start, size_t end) : Data(data), Start(start), Inserted(start)
    {
        Previous.assign(end - start, -1);
    }

    uint32 Hash(size_t at) const
    {
        // Reads three bytes, so at + 2 must lie inside the buffer; callers ensure at + 3 <= end.
        return (Data[at] * 506832829u ^ Data[at + 1] * 2654435761u ^ Data[at + 2]) >> 16 & 0xFFFF;
    }

    // The longest match at `at` (length >= 3) within `maxDistance`, at most `maxLength` long.
    size_t Find(size_t at, size_t end, size_t maxDistance, size_t maxLength, size_t* distance)
    {
        // Hashes every position before `at`, so chains never hold `at` itself or later positions.
        // It stops three bytes short of the end because a hash needs three bytes.
        while (Inserted < at && Inserted + 3 <= end)
        {
            uint32 h = Hash(Inserted);
            Previous[Inserted - Start] = Head[h];
            Head[h] = int64_t(Inserted);
            ++Inserted;
        }
        if (at + 3 > end || maxLength < 3)
            return 0;
        size_t best = 0;
        int chain = 0;
        // Follows at most 16 candidates, newest first. Distances only grow along a chain, so the
        // first one beyond maxDistance ends the search.
        for (int64_t candidate = Head[Hash(at)]; candidate >= 0 && chain < 16;
             candidate = Previous[size_t(candidate) - Start], ++chain)
        {
            size_t from = size_t(candidate);
            if (at - from > maxDistance)
                break;
            size_t length = 0;
            // The match may overlap `at`: with distance 1 over a run of equal bytes it keeps
            // extending up to maxLength or the end.
            while (length < maxLength && at + length < end && Data[from + length] == Data[at + length])
                ++length;
            // A strict comparison keeps the nearest candidate among equal lengths, since the chain
            // is walked newest first.
            if (length > best)
            {
                best = length;
                *distance = at - from;
            }
        }
        // Hash collisions can yield matches shorter than three bytes; these count as no match.
        return best >= 3 ? best : 0;
    }
};

// Range encoder matching the Oodle1 decoder: the low end kept as base-256 digits (the first one 7 bits).
struct RangeEncoder
{
    // The low end as big-number digits, most significant first. The first digit holds 7 bits and
    // each later digit holds 8.
    std::vector<uint32> Digits{0};
    // Starts at 128 to match the 7-bit first digit.
    uint32 Range = 128;

    void Renormalise()
    {
        // Each pass scales the range by 256 and appends a zero digit of precision.
        while (Range <= granny::Oodle1RangeBottom)
        {
            Range <<= 8;
            Digits.push_back(0);
        }
    }
    void Add(uint64 value)
    {
        // Adds into the least significant digits and carries toward the first one.
        for (size_t i = Digits.size(); value && i-- > 0;)
        {
            value += Digits[i];
            Digits[i] = uint32(value & 0xFF);
            value >>= 8;
        }
        // A carry past the 7-bit first digit means the low end overflowed the whole code space.
        if (value || Digits[0] > 127)
            throw std::runtime_error("range coder carry out");
    }
    void Uniform(uint32 value, uint32 count)
    {
        if (value >= count)
            throw std::runtime_error("uniform value out of range");
        Renormalise();
        uint32 step = Range / count;
        Add(uint64(value) * step);
        // The last value takes the remainder, so the range is used up entirely. For example, with
        // Range 1000 and count 3 the step is 333, values 0 and 1 get 333 each, and value 2 gets
        // 1000 - 666 = 334.
        Range = value + 1 < count ? step : Range - value * step;
    }
    void Interval(uint32 low, uint32 size)
    {
        if (size == 0)
            throw std::runtime_error("empty interval");
        Renormalise();
        // Frequencies are out of 2^Oodle1TableBits. An interval reaching that total takes the
        // remainder, as in Uniform.
        uint32 step = Range >> granny::Oodle1TableBits;
        Add(uint64(step) * low);
        Range = low + size < (1u << granny::Oodle1TableBits) ? step * size : Range - step * low;
    }
    // Shifts the whole digit string left by one bit: each byte holds a digit's low 7 bits (the
    // whole first digit) followed by the next digit's top bit, and the last byte ends with a zero
    // bit.
    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> out(Digits.size());
        for (size_t i = 0; i < Digits.size(); ++i)
        {
            uint32 next = i + 1 < Digits.size() ? Digits[i + 1] : 0;
            out[i] = (unsigned char)((i == 0 ? Digits[0] << 1 : (Digits[i] & 0x7F) << 1) | (next >> 7));
        }
        return out;
    }
};

// Three cases. A symbol in one of the first TableSlots slots gets its own interval. A known symbol
// beyond them gets the escape interval, a 1 flag and its index among the extra symbols. An unseen
// symbol gets the escape, a 0 flag when extras exist, and its raw value uniform over newRange.
void EncodeOodle1Symbol(RangeEncoder& coder, granny::oodle1_model& model, uint32 symbol, uint32 newRange)
{
    granny::Oodle1ModelPrepare(model);
    uint32 slot = 0;
    // Slot 0 is the escape; symbols occupy slots 1 to Used. slot stays 0 when the symbol is
    // unseen.
    for (uint32 i = 1; i <= model.Used; ++i)
        if (model.Symbols[i] == symbol)
            slot = i;
    auto interval = [&](uint32 s)
    {
        // A slot's interval runs between neighbouring cumulative table entries, and the model
        // adapts right after coding, so the next symbol sees the updated table.
        coder.Interval(model.Table[s] - 0x8000, model.Table[s + 1] - model.Table[s]);
        granny::Oodle1ModelBump(model, s, 1);
    };
    if (slot && slot <= model.TableSlots)
        return interval(slot);
    interval(0);
    // The number of known symbols that have no table slot of their own.
    uint32 added = model.Used - model.TableSlots;
    if (slot)
    {
        coder.Uniform(1, 2);
        coder.Uniform(slot - model.TableSlots - 1, added);
        granny::Oodle1ModelBump(model, slot, 2);
        return;
    }
    // The flag is sent only when extra symbols exist; with none, the escape is followed directly
    // by the new value.
    if (added)
        coder.Uniform(0, 2);
    if (!granny::Oodle1ModelAppend(model, symbol))
        throw std::runtime_error("model is full");
    coder.Uniform(symbol, newRange);
}

// 31-bit arithmetic encoder matching the Oodle0 decoder; bits go into 32-bit words from the low bit up.
struct ArithEncoder
{
    // Inclusive 31-bit bounds. Pending counts deferred bits whose value depends on the next
    // decided bit.
    uint32 Low = 0, High = 0x7FFFFFFF, Pending = 0;
    std::vector<uint32> Words;
    uint64 Count = 0;

    // Packs bits into 32-bit words from the low bit up; Count is the total number of bits written.
    void Bit(uint32 bit)
    {
        if (Count % 32 == 0)
            Words.push_back(0);
        Words.back() |= bit << (Count % 32);
        ++Count;
    }
    void BitPlusPending(uint32 bit)
    {
        Bit(bit);
        // Deferred bits come out as the complement of the bit just decided.
        for (; Pending; --Pending)
            Bit(bit ^ 1);
    }
    void Encode(uint32 start, uint32 size, uint32 total)
    {
        if (size == 0 || start + size > total)
            throw std::runtime_error("bad interval");
        // 64-bit arithmetic, because span can be 2^31 and it is multiplied by values up to total.
        uint64 span = uint64(High) - Low + 1;
        uint32 low = Low;
        // For example, from the full range, [1,2) of 2 sets Low to 0x40000000. Bit 30 then agrees,
        // so a 1 is emitted and the range becomes full again.
        High = uint32(low + span * (uint64(start) + size) / total - 1);
        Low = uint32(low + span * start / total);
        // While bit 30 of both bounds agrees, that bit is settled and can be output.
        while (((Low ^ High) & 0x40000000) == 0)
        {
            BitPlusPending((Low >> 30) & 1);
            Low = (Low << 1) & 0x7FFFFFFF;
            High = ((High << 1) | 1) & 0x7FFFFFFF;
        }
        // Low lies in the second quarter and High in the third, so the interval straddles the
        // middle. It is widened about the midpoint and the bit is deferred.
        while ((Low & 0x20000000) && !(High & 0x20000000))
        {
            ++Pending;
            Low = (Low << 1) & 0x3FFFFFFF;
            High = ((High << 1) | 0x40000001) & 0x7FFFFFFF;
        }
    }
    void Finish()
    {
        // Emits enough bits to name a value inside the final interval, depending on whether Low is
        // below the first quarter.
        ++Pending;
        BitPlusPending(Low < 0x20000000 ? 0 : 1);
    }
};

// Walks cumulative counts, with the escape in slot 0 and symbols in slots 1 to Used. A seen symbol
// is coded as [start, start + count) of Total. An unseen one gets the escape interval and then its
// raw value with probability 1/newRange.
void EncodeOodle0Symbol(ArithEncoder& coder, granny::oodle0_model& model, uint32 symbol, uint32 newRange)
{
    granny::Oodle0ModelPrepare(model);
    uint32 start = 0;
    for (uint32 slot = 0; slot <= model.Used; ++slot)
    {
        if (slot && model.Symbols[slot] == symbol)
        {
            coder.Encode(start, model.Counts[slot], model.Total);
            granny::Oodle0ModelBump(model, slot);
            return;
        }
        start += model.Counts[slot];
    }
    coder.Encode(0, model.Counts[0], model.Total);
    granny::Oodle0ModelBump(model, 0);
    if (!granny::Oodle0ModelAppend(model, symbol))
        throw std::runtime_error("model is full");
    coder.Encode(symbol, 1, newRange);
}

// Codes 61 to 64 stand for these four fixed long lengths.
const uint32 LongLengths[4] = {128, 192, 256, 512};

// Length code for a match length, choosing the longest codable length not above `length` (at least 2).
uint32 LengthCode(size_t length, size_t* codedLength)
{
    for (int i = 3; i >= 0; --i)
        if (length >= LongLengths[i])
        {
            *codedLength = LongLengths[i];
            return 61 + uint32(i);
        }
    *codedLength = length > 61 ? 61 : length;
    return uint32(*codedLength - 1);
}

// Code is the length code from LengthCode, Length the bytes consumed, and Distance how far back
// the copy starts.
struct Step
{
    bool Literal;
    uint32 Code;
    size_t Length;
    size_t Distance;
};

// Greedy parse of one part for the Oodle formats; distances stay within the part and `maxDistance`.
std::vector<Step> ParseOodle(const unsigned char* data, size_t start, size_t end, size_t maxDistance,
                             bool literals)
{
    std::vector<Step> steps;
    Matcher matcher(data, start, end);
    for (size_t at = start; at < end;)
    {
        size_t distance = 0;
        size_t length =
            literals ? 0 : matcher.Find(at, end, std::min(maxDistance, at - start), 512, &distance);
        if (length >= 2)
        {
            size_t coded;
            uint32 code = LengthCode(length, &coded);
            steps.push_back({false, code, coded, distance});
            // Advancing by the coded length leaves a clipped match's tail for later steps: a
            // 300-byte match becomes 256 bytes, then the rest is searched again.
            at += coded;
        }
        else
        {
            steps.push_back({true, 0, 1, 0});
            ++at;
        }
    }
    return steps;
}

// Little-endian unless reversed, which writes big-endian.
void PutWord(std::vector<unsigned char>& out, uint32 word, bool reversed)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(reversed ? word >> (24 - 8 * i) : word >> (8 * i)));
}

// BitKnit: the coding operations of one block in decoding order, then coded backwards.
struct Operation
{
    // Symbol is an interval in a model's cumulative scale; Raw is a value of Size bits; Direct is
    // a 16-bit word placed in the output as is.
    enum Kind
    {
        Symbol,
        Raw,
        Direct
    } Type;
    // Which of the two interleaved coder states (0 or 1) codes this operation; Direct ignores it.
    int State;
    uint32 Low, Size; // symbol interval, or raw value and bit count
};

struct BitKnitState
{
    // The command and offset-kind models are chosen by position & 3; a single model holds the
    // offset bit counts.
    granny::bitknit_model Commands[4], OffsetKinds[4], OffsetBits;
    // Eight recent distances, all 1 to start. Order packs eight 3-bit indices into Offsets, with
    // recency position v at bits 3v, starting as 0 to 7.
    uint32 Offsets[8];
    uint32 Order = 0;
    // The last match distance. Literals are coded as differences from the byte this far back.
    uint32 Offset = 1;
    // Symbol and Raw alternate between the two states; Direct operations do not toggle.
    int Next = 0;
    std::vector<Operation> Ops;

    BitKnitState()
    {
        for (int i = 0; i < 4; ++i)
        {
            granny::BitKnitCommandModelInit(Commands[i]);
            granny::BitKnitOffsetKindModelInit(OffsetKinds[i]);
        }
        granny::BitKnitOffsetBitsModelInit(OffsetBits);
        for (uint32 i = 0; i < 8; ++i)
        {
            Offsets[i] = 1;
            Order |= i << (3 * i);
        }
    }
    void Symbol(granny::bitknit_model& model, uint32 symbol)
    {
        // The interval is recorded before the model adapts, so each operation carries the model as
        // it was when coded.
        uint32 low = model.Cum[symbol];
        Ops.push_back({Operation::Symbol, Next, low, uint32(model.Cum[symbol + 1] - low)});
        Next ^= 1;
        granny::BitKnitModelAdapt(model, symbol);
    }
    void Raw(uint32 value, uint32 bits)
    {
        Ops.push_back({Operation::Raw, Next, value, bits});
        Next ^= 1;
    }
    // Returns the recency position whose distance equals `offset`, or -1.
    int Recent(uint32 offset) const
    {
        for (int v = 0; v < 8; ++v)
            if (Offsets[(Order >> (3 * v)) & 7] == offset)
                return v;
        return -1;
    }
    // Moves the entry at `position` to the front and shifts the ones before it back by one. For
    // example, with position 2, [a,b,c,...] becomes [c,a,b,...].
    void TakeRecent(uint32 position)
    {
        uint32 index = (Order >> (3 * position)) & 7;
        uint32 below = Order & ((1u << (3 * position)) - 1);
        uint32 above = Order & ~((1u << (3 * (position + 1))) - 1);
        Order = above | (below << 3) | index;
    }
};

// Floor of log2, with 0 for both 0 and 1.
uint32 Log2(uint64 value)
{
    uint32 bits = 0;
    while (value >> (bits + 1))
        ++bits;
    return bits;
}

void PutU16(std::vector<unsigned char>& out, uint32 word)
{
    out.push_back((unsigned char)(word & 0xFF));
    out.push_back((unsigned char)(word >> 8));
}

// Codes a block's operations backwards from the final states and writes its start and words.
void WriteBlock(const std::vector<Operation>& ops, std::vector<unsigned char>& out)
{
    // Operations are coded last to first into rANS states, so decoding runs forward.
    uint64 state[2] = {granny::BitKnitStateBottom, granny::BitKnitStateBottom};
    std::vector<uint32> words;
    // Words come out in reverse here and are written back to front at the end, so they read in
    // forward order.
    for (size_t i = ops.size(); i-- > 0;)
    {
        const Operation& op = ops[i];
        if (op.Type == Operation::Direct)
        {
            words.push_back(op.Low);
            continue;
        }
        uint64& x = state[op.State];
        if (op.Type == Operation::Symbol)
        {
            // Before coding, the state gives up 16 bits when it is at least 2^17 times the
            // symbol's frequency.
            if (x >= (uint64(1) << 17) * op.Size)
            {
                words.push_back(uint32(x & 0xFFFF));
                x >>= 16;
            }
            // The rANS step: the quotient goes above the scale bits and the remainder plus the
            // interval start goes below.
            x = ((x / op.Size) << granny::BitKnitScaleBits) + x % op.Size + op.Low;
        }
        else
        {
            // Flushes 16 bits when shifting in Size bits would reach 2^32.
            if (x >= (uint64(1) << (32 - op.Size)))
            {
                words.push_back(uint32(x & 0xFFFF));
                x >>= 16;
            }
            x = (x << op.Size) | op.Low;
        }
    }
    uint64 s1 = state[0], s2 = state[1];
    // k counts the bits of s2 between bit 16 and its top bit. The top bit itself is implied and
    // dropped; the bits in between go into `high`.
    uint32 k = Log2(s2) - 16;
    uint64 high = (s2 & ((uint64(1) << (16 + k)) - 1)) >> 16;
    uint64 t;
    bool extra = s1 >= (uint64(1) << (32 - k));
    // When s1 is too large to leave room for k bits, its low 16 bits are split off and written
    // separately. For example, s2 0x30000 gives k 1 and high 1, and s1 0x10000 gives t 0x20001.
    t = extra ? ((s1 >> 16) << k) | high : (s1 << k) | high;
    // k sits in the low 4 bits. t takes two 16-bit words when it is below 2^28 and three
    // otherwise. In the example, the words are 0x0020 and 0x0011.
    if (t < (uint64(1) << 28))
    {
        uint64 w = (t << 4) | k;
        PutU16(out, uint32(w >> 16));
        PutU16(out, uint32(w & 0xFFFF));
    }
    else
    {
        uint64 w = ((t >> 16) << 4) | k;
        PutU16(out, uint32(w >> 16));
        PutU16(out, uint32(w & 0xFFFF));
        PutU16(out, uint32(t & 0xFFFF));
    }
    if (extra)
        PutU16(out, uint32(s1 & 0xFFFF));
    PutU16(out, uint32(s2 & 0xFFFF));
    for (size_t i = words.size(); i-- > 0;)
        PutU16(out, words[i]);
}

} // namespace granny_test_compressor

namespace granny_test
{

std::vector<unsigned char> EncodeOodle1(const std::vector<unsigned char>& bytes, uint32_t first16,
                                        uint32_t first8, const CompressOptions& options)
{
    // Each part gets the same three header words; header[2] carries LengthSlots.
    const granny_test_compressor::uint32 maxDistance = 0x3FFFF;
    const granny_test_compressor::uint32 header[3] = {maxDistance << 9 | 256, 255u << 19 | 256,
                                                      options.LengthSlots};
    std::vector<unsigned char> out;
    for (int part = 0; part < 3; ++part)
        for (granny_test_compressor::uint32 word : header)
            granny_test_compressor::PutWord(out, word, options.ByteReversed);
    granny_test_compressor::RangeEncoder coder;
    // Model tables are carved from this buffer, and each part reopens its models from the start.
    std::vector<unsigned char> storage(1 << 20);
    // Three parts end at first16, first8 and the size. Models restart for each part, but a single
    // range coder runs across all of them.
    const size_t ends[3] = {first16, first8, bytes.size()};
    size_t start = 0;
    // Only the first match is altered; the flag is cleared after it.
    bool corrupt = options.CorruptFirstMatch;
    for (size_t end : ends)
    {
        granny::oodle1_model literals[4], lengths[65], low, high, middle[256];
        unsigned char* at = storage.data();
        auto open = [&at](granny::oodle1_model& model, granny_test_compressor::uint32 maxValue,
                          granny_test_compressor::uint32 slots)
        {
            granny_test_compressor::uint32 capacity = std::min(slots, maxValue + 1);
            granny::Oodle1ModelOpen(model, maxValue, slots, capacity, at);
            at += granny::Oodle1ModelStorage(capacity);
        };
        for (auto& model : literals)
            open(model, 255, 256);
        for (granny_test_compressor::uint32 k = 0; k < 65; ++k)
            open(lengths[k], 64, (header[2] >> (k < 16 ? 24 : k < 32 ? 16 : k < 48 ? 8 : 0)) & 0xFF);
        open(low, 3, 4);
        open(high, maxDistance >> 10, 256);
        for (auto& model : middle)
            open(model, 255, 256);
        // The length model is chosen by the previous step's code, starting from 0 in each part.
        granny_test_compressor::uint32 previous = 0;
        size_t position = start;
        for (const granny_test_compressor::Step& step :
             granny_test_compressor::ParseOodle(bytes.data(), start, end, maxDistance, options.LiteralsOnly))
        {
            granny_test_compressor::EncodeOodle1Symbol(coder, lengths[previous], step.Code, 65);
            previous = step.Code;
            if (step.Literal)
                granny_test_compressor::EncodeOodle1Symbol(coder, literals[position & 3], bytes[position],
                                                           256);
            else
            {
                granny_test_compressor::uint32 reach =
                    granny_test_compressor::uint32(std::min<size_t>(maxDistance, position - start));
                // distance - 1 splits into 2 low bits, 8 middle bits and the high bits. For
                // example, 5000 gives 4999: low 3, high 4, middle 225.
                granny_test_compressor::uint32 x = granny_test_compressor::uint32(step.Distance - 1);
                if (corrupt)
                    x = (reach >> 10) << 10 | (reach < 1024 ? reach >> 2 : 255) << 2 | 3;
                corrupt = false;
                granny_test_compressor::EncodeOodle1Symbol(coder, low, x & 3, 4);
                // The high and middle value ranges shrink with reach, so no distance beyond reach
                // is ever coded normally.
                granny_test_compressor::EncodeOodle1Symbol(coder, high, x >> 10, (reach >> 10) + 1);
                granny_test_compressor::EncodeOodle1Symbol(coder, middle[x >> 10], (x >> 2) & 0xFF,
                                                           reach < 1024 ? (reach >> 2) + 1 : 256);
            }
            position += step.Length;
        }
        start = end;
    }
    std::vector<unsigned char> body = coder.Bytes();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<unsigned char> EncodeOodle0(const std::vector<unsigned char>& bytes, uint32_t first16,
                                        uint32_t first8, const CompressOptions& options)
{
    const granny_test_compressor::uint32 maxDistance = 0x3FFFF;
    // The distance is split into only two models, the low 2 bits and the rest: x >> 2 reaches
    // 0xFFFF at maxDistance.
    const granny_test_compressor::uint32 header[3] = {maxDistance << 9 | 256, 65535u << 9 | 256,
                                                      options.LengthSlots};
    granny_test_compressor::ArithEncoder coder;
    std::vector<unsigned char> storage(1 << 20);
    const size_t ends[3] = {first16, first8, bytes.size()};
    size_t start = 0;
    bool corrupt = options.CorruptFirstMatch;
    for (size_t end : ends)
    {
        granny::oodle0_model literal, lengths[65], low, high;
        unsigned char* at = storage.data();
        auto open = [&at](granny::oodle0_model& model, granny_test_compressor::uint32 slots,
                          granny_test_compressor::uint32 capacity)
        {
            granny::Oodle0ModelOpen(model, slots, capacity, at);
            at += granny::Oodle0ModelStorage(capacity);
        };
        open(literal, 256, 256);
        for (granny_test_compressor::uint32 k = 0; k < 65; ++k)
        {
            granny_test_compressor::uint32 slots = (header[2] >> (k < 16   ? 24
                                                                  : k < 32 ? 16
                                                                  : k < 48 ? 8
                                                                           : 0)) &
                                                   0xFF;
            // A length model never holds more than its 65 possible codes.
            open(lengths[k], slots, std::min<granny_test_compressor::uint32>(slots, 65));
        }
        open(low, 4, 4);
        open(high, 65535, 65535);
        granny_test_compressor::uint32 previous = 0;
        size_t position = start;
        for (const granny_test_compressor::Step& step :
             granny_test_compressor::ParseOodle(bytes.data(), start, end, maxDistance, options.LiteralsOnly))
        {
            granny_test_compressor::EncodeOodle0Symbol(coder, lengths[previous], step.Code, 65);
            previous = step.Code;
            if (step.Literal)
                granny_test_compressor::EncodeOodle0Symbol(coder, literal, bytes[position], 256);
            else
            {
                granny_test_compressor::uint32 reach =
                    granny_test_compressor::uint32(std::min<size_t>(maxDistance, position - start));
                granny_test_compressor::uint32 x = granny_test_compressor::uint32(step.Distance - 1);
                if (corrupt)
                    x = (reach >> 2) << 2 | 3;
                corrupt = false;
                granny_test_compressor::EncodeOodle0Symbol(coder, low, x & 3, 4);
                granny_test_compressor::EncodeOodle0Symbol(coder, high, x >> 2, (reach >> 2) + 1);
            }
            position += step.Length;
        }
        start = end;
    }
    // The final bits must be flushed before the words are complete. The header is built here but
    // still placed first.
    coder.Finish();
    std::vector<unsigned char> out;
    for (int part = 0; part < 3; ++part)
        for (granny_test_compressor::uint32 word : header)
            granny_test_compressor::PutWord(out, word, options.ByteReversed);
    for (granny_test_compressor::uint32 word : coder.Words)
        granny_test_compressor::PutWord(out, word, options.ByteReversed);
    return out;
}

std::vector<unsigned char> EncodeBitKnitStream(const unsigned char* bytes, size_t size,
                                               const CompressOptions& options)
{
    std::vector<unsigned char> out;
    // Each stream starts with the magic word.
    granny_test_compressor::PutU16(out, granny::BitKnitMagic);
    granny_test_compressor::BitKnitState state;
    size_t at = 0;
    int block = 0;
    // A single matcher covers the whole stream, so matches can cross block boundaries. Distances
    // are limited only by the position.
    granny_test_compressor::Matcher matcher(bytes, 0, size);
    bool corrupt = options.CorruptFirstMatch;
    while (at < size)
    {
        // Blocks end at multiples of BitKnitBlockSize. A match can run past blockEnd, in which
        // case the next block starts wherever it ended.
        size_t blockEnd =
            std::min<size_t>((at / granny::BitKnitBlockSize + 1) * granny::BitKnitBlockSize, size);
        bool stored = false;
        // Block indices count every block, stored or coded.
        for (int index : options.StoredBlocks)
            stored |= index == block;
        ++block;
        if (stored)
        {
            // A stored block is a zero word, the raw bytes, and padding to an even length that
            // keeps the stream in 16-bit words.
            granny_test_compressor::PutU16(out, 0);
            out.insert(out.end(), bytes + at, bytes + blockEnd);
            if ((blockEnd - at) & 1)
                out.push_back(0);
            at = blockEnd;
            continue;
        }
        state.Ops.clear();
        // Operations and state alternation restart for each block, while the models and recent
        // distances carry over.
        state.Next = 0;
        if (at == 0)
        {
            // The first byte goes out as 8 raw bits, because delta literals need an earlier byte.
            state.Raw(bytes[0], 8);
            at = 1;
        }
        while (at < blockEnd)
        {
            size_t distance = 0;
            // The match length is capped by the remaining bytes rounded down to a multiple of 8,
            // and by 8223.
            size_t room = (size - at) & ~size_t(7);
            size_t length = options.LiteralsOnly
                                ? 0
                                : matcher.Find(at, size, at, std::min<size_t>(room, 8223), &distance);
            if (length < 3)
            {
                // A literal is the byte minus the byte at the last match distance, mod 256, as a
                // command from 0 to 255.
                state.Symbol(state.Commands[at & 3], (bytes[at] - bytes[at - state.Offset]) & 0xFF);
                ++at;
                continue;
            }
            if (length < 34)
                state.Symbol(state.Commands[at & 3], granny_test_compressor::uint32(length + 254));
            else
            {
                // Longer lengths send 287 + floor(log2(length - 32)), then the rest in n raw bits.
                // Length 100 gives 68, so n is 6, the command is 293, and the raw value is 4.
                granny_test_compressor::uint32 n = granny_test_compressor::Log2(length - 32);
                state.Symbol(state.Commands[at & 3], 287 + n);
                state.Raw(granny_test_compressor::uint32(length - 32 - (size_t(1) << n)), n);
            }
            if (corrupt)
                distance = at + 1;
            corrupt = false;
            int recent = state.Recent(granny_test_compressor::uint32(distance));
            if (recent >= 0)
            {
                state.Symbol(state.OffsetKinds[at & 3], granny_test_compressor::uint32(recent));
                state.TakeRecent(granny_test_compressor::uint32(recent));
            }
            else
            {
                // q's low 5 bits choose the kind; the rest becomes a bit count b and b raw bits.
                // Distance 100 gives q 131, kind 11, m 4, b 2, bits 0.
                granny_test_compressor::uint32 q = granny_test_compressor::uint32(distance) + 31;
                granny_test_compressor::uint32 kind = 8 + (q & 31), m = q >> 5,
                                               b = granny_test_compressor::Log2(m), bits = m - (1u << b);
                state.Symbol(state.OffsetKinds[at & 3], kind);
                state.Symbol(state.OffsetBits, b);
                // More than 15 bits are split into a raw high part and a direct 16-bit low word.
                if (b > 15)
                {
                    state.Raw(bits >> 16, b - 16);
                    state.Ops.push_back({granny_test_compressor::Operation::Direct, 0, bits & 0xFFFF, 0});
                }
                else
                    state.Raw(bits, b);
                // The new distance takes recency position 6, and its old value moves into position
                // 7's slot, dropping position 7's old distance; Order itself is unchanged.
                granny_test_compressor::uint32 six = (state.Order >> 18) & 7, seven = (state.Order >> 21) & 7;
                state.Offsets[seven] = state.Offsets[six];
                state.Offsets[six] = granny_test_compressor::uint32(distance);
            }
            // Both recent and new distances set the offset used by later literals.
            state.Offset = granny_test_compressor::uint32(distance);
            at += length;
        }
        granny_test_compressor::WriteBlock(state.Ops, out);
    }
    return out;
}

std::vector<unsigned char> EncodeBitKnit(const std::vector<unsigned char>& bytes, uint32_t first16,
                                         uint32_t first8, const CompressOptions& options)
{
    std::vector<unsigned char> out;
    const size_t ends[3] = {first16, first8, bytes.size()};
    size_t start = 0;
    for (size_t end : ends)
    {
        // Each part is an independent stream with its own magic and fresh models.
        std::vector<unsigned char> part = EncodeBitKnitStream(bytes.data() + start, end - start, options);
        out.insert(out.end(), part.begin(), part.end());
        start = end;
    }
    return out;
}

std::vector<unsigned char> EncodeSection(uint32_t type, const std::vector<unsigned char>& bytes,
                                         uint32_t first16, uint32_t first8, const CompressOptions& options)
{
    // Type 1 is Oodle0, 2 is Oodle1, and any other value is BitKnit.
    return type == 1   ? EncodeOodle0(bytes, first16, first8, options)
           : type == 2 ? EncodeOodle1(bytes, first16, first8, options)
                       : EncodeBitKnit(bytes, first16, first8, options);
}

void CompressSection(WrittenFile& file, int section, uint32_t type, bool bigEndian,
                     const CompressOptions& options)
{
    std::vector<unsigned char>& bytes = file.Bytes;
    // The section's table entry. Fields are read and written as 32-bit words in the file's byte
    // order.
    size_t record = file.SectionTablePosition + size_t(section) * sizeof(granny::grn_section);
    auto get = [&](size_t field)
    {
        granny_test_compressor::uint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value |= granny_test_compressor::uint32(bytes[record + field + size_t(i)])
                     << (bigEndian ? 24 - 8 * i : 8 * i);
        return value;
    };
    auto set = [&](size_t field, granny_test_compressor::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[record + field + size_t(i)] = (unsigned char)(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    };
    granny_test_compressor::uint32 offset = get(4), size = get(12), first16 = get(20), first8 = get(24);
    // Copied out first, because appending to bytes can reallocate it.
    std::vector<unsigned char> plain(bytes.begin() + offset, bytes.begin() + offset + size);
    CompressOptions local = options;
    // Big-endian files get byte-reversed header and body words.
    local.ByteReversed = bigEndian;
    std::vector<unsigned char> packed = EncodeSection(type, plain, first16, first8, local);
    // Pads the file to a 4-byte boundary; the padded size becomes the packed data's offset.
    while (bytes.size() % 4)
        bytes.push_back(0);
    set(0, type);
    set(4, granny_test_compressor::uint32(bytes.size()));
    set(8, granny_test_compressor::uint32(packed.size()));
    // The packed data is appended at the end, and the plain bytes stay where they were.
    bytes.insert(bytes.end(), packed.begin(), packed.end());
}

} // namespace granny_test
