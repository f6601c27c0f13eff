// BitKnit section decoder.
#include "granny_bitknit.h"

namespace granny
{

namespace
{

// Every symbol starts with one pending count, so no interval can shrink to zero at the next
// adaptation. Countdown counts the decodes left until that adaptation.
void InitModel(bitknit_model& model, uint32 symbols, uint32 extra)
{
    model.Symbols = symbols;
    model.Extra = extra;
    model.Countdown = 1024;
    for (uint32 i = 0; i < symbols; ++i)
        model.Pending[i] = 1;
}

// Splits 32768 evenly. For 40 symbols Cum[1] is 819 and Cum[40] is 32768, and every interval is at
// least 1 wide because the symbol counts used here are far below 32768.
void InitEven(bitknit_model& model, uint32 symbols, uint32 extra)
{
    InitModel(model, symbols, extra);
    for (uint32 i = 0; i <= symbols; ++i)
        model.Cum[i] = uint16(i * 32768 / symbols);
}

} // namespace

// Symbols 0 to 263 share 32732 evenly, while 264 to 299 each get width 1. So Cum[264] is 32732,
// Cum[299] is 32767 and the last entry closes at 32768.
void BitKnitCommandModelInit(bitknit_model& model)
{
    InitModel(model, 300, 725);
    for (uint32 i = 0; i < 264; ++i)
        model.Cum[i] = uint16(i * 32732 / 264);
    for (uint32 j = 0; j < 36; ++j)
        model.Cum[264 + j] = uint16(32732 + j);
    model.Cum[300] = 32768;
}

void BitKnitOffsetKindModelInit(bitknit_model& model)
{
    InitEven(model, 40, 985);
}

void BitKnitOffsetBitsModelInit(bitknit_model& model)
{
    InitEven(model, 21, 1004);
}

// Binary search that keeps Cum[low] <= slot < Cum[high]; it relies on Cum[0] being 0 and
// Cum[Symbols] being 32768. With the 40-symbol even table, slot 1000 lies between Cum[1] = 819 and
// Cum[2] = 1638, so it yields symbol 1.
uint32 BitKnitModelFind(const bitknit_model& model, uint32 slot)
{
    uint32 low = 0, high = model.Symbols;
    while (high - low > 1)
    {
        uint32 middle = (low + high) / 2;
        if (model.Cum[middle] <= slot)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Each decode adds 31 pending to its symbol; on the 1024th the decoded symbol also gets Extra, and
// every boundary then moves halfway toward the pending cumulative sums. For all three models the
// pending total is Symbols + 31744 + Extra = 32769, so Cum[Symbols] stays at 32768 because (32769
// - 32768) >> 1 is 0.
void BitKnitModelAdapt(bitknit_model& model, uint32 symbol)
{
    model.Pending[symbol] = uint16(model.Pending[symbol] + 31);
    if (--model.Countdown)
        return;
    model.Pending[symbol] = uint16(model.Pending[symbol] + model.Extra);
    int32 below = 0;
    for (uint32 i = 1; i <= model.Symbols; ++i)
    {
        below += model.Pending[i - 1];
        int32 cum = model.Cum[i];
        model.Cum[i] = uint16(cum + ((below - cum) >> 1));
    }
    // Resetting pending to 1 and the countdown to 1024 makes every round add the same total as the
    // first.
    for (uint32 i = 0; i < model.Symbols; ++i)
        model.Pending[i] = 1;
    model.Countdown = 1024;
}

namespace
{

struct bitknit_stream
{
    const uint8* Bytes;
    uint64 Size;
    uint64 Position;
    bool Overrun;

    // The stream is followed by zeros; reading them means it ended early.
    uint32 Word()
    {
        uint64 at = Position;
        // Position advances even on an overrun. Once Overrun is set, it stays set for the rest of
        // the chunk.
        Position += 2;
        if (at + 2 > Size)
        {
            Overrun = true;
            return 0;
        }
        // Words are little-endian: the first byte is the low half.
        return uint32(Bytes[at]) | uint32(Bytes[at + 1]) << 8;
    }
};

// Two rANS states are read in turn, with Next naming the one for the next read. Commands and
// offset kinds each use one of four models, chosen by output position modulo 4. Offsets holds
// eight recent match distances, Order packs eight 3-bit indices into it with the most recent
// first, and Offset is the last distance used, which literals are coded against.
struct bitknit_decoder
{
    bitknit_stream Stream;
    uint64 State[2];
    uint32 Next;
    bitknit_model Commands[4];
    bitknit_model OffsetKinds[4];
    bitknit_model OffsetBits;
    uint32 Offsets[8];
    uint32 Order;
    uint32 Offset;

    void Renormalise(uint64& state)
    {
        // At most one 16-bit refill is made per step.
        if (state < BitKnitStateBottom)
            state = (state << 16) | Stream.Word();
    }

    uint32 Symbol(bitknit_model& model)
    {
        uint64& state = State[Next];
        Next ^= 1;
        // The low 15 bits pick the slot, matching the table scale of 32768.
        uint32 slot = uint32(state & 0x7FFF);
        uint32 symbol = BitKnitModelFind(model, slot);
        uint32 low = model.Cum[symbol], size = model.Cum[symbol + 1] - low;
        // The interval width scales the remaining high bits, and the offset of slot within the
        // interval is added back.
        state = (state >> BitKnitScaleBits) * size + slot - low;
        Renormalise(state);
        // Adaptation runs after the state update, so this symbol was decoded with the table as it
        // stood before.
        BitKnitModelAdapt(model, symbol);
        return symbol;
    }

    uint32 Bits(uint32 count)
    {
        uint64& state = State[Next];
        Next ^= 1;
        // Raw bits come straight from the low end of the next state. A count of 0 yields 0 and
        // leaves that state unchanged apart from a possible refill.
        uint32 value = uint32(state & ((uint64(1) << count) - 1));
        state >>= count;
        Renormalise(state);
        return value;
    }

    // The recent offset at position `position` of the order, moved to the front.
    uint32 TakeRecent(uint32 position)
    {
        // Takes the 3-bit entry at position, shifts the entries before it up one place and puts it
        // first. From the starting order 0..7, position 2 gives 2, 0, 1, 3, 4, 5, 6, 7 and returns
        // Offsets[2].
        uint32 index = (Order >> (3 * position)) & 7;
        uint32 below = Order & ((1u << (3 * position)) - 1);
        uint32 above = Order & ~((1u << (3 * (position + 1))) - 1);
        Order = above | (below << 3) | index;
        return Offsets[index];
    }

    void PushOffset(uint32 offset)
    {
        // The order itself is unchanged. The slot of order position 7 receives the offset held by
        // position 6, whose slot then takes the new offset.
        uint32 six = (Order >> 18) & 7, seven = (Order >> 21) & 7;
        Offsets[seven] = Offsets[six];
        Offsets[six] = offset;
    }

    // A compressed block's starting states; the part's first byte comes from state 1.
    void StartBlock(uint32 first, uint8* dest, uint64 position)
    {
        uint32 second = Stream.Word();
        uint64 w = uint64(first) << 16 | second;
        // The low 4 bits of the second word set how many low bits of t are split off into
        // State[1], which carries a marker bit at 16 + k above them.
        uint32 k = second & 15;
        // A first word below 16 leaves w under 0x100000, so another word is appended to t.
        uint64 t = w < 0x100000 ? ((w >> 4) << 16) | Stream.Word() : w >> 4;
        uint64 u = t >> k;
        State[0] = u >= BitKnitStateBottom ? u : (u << 16) | Stream.Word();
        uint64 mask = (uint64(1) << (16 + k)) - 1;
        State[1] = (uint64(1) << (16 + k)) | (((t << 16) | Stream.Word()) & mask);
        Next = 0;
        // Only a block starting at position 0 codes byte 0 raw, from the low byte of State[0]; the
        // next read then uses State[1].
        if (position == 0)
        {
            dest[0] = uint8(State[0] & 0xFF);
            State[0] >>= 8;
            Renormalise(State[0]);
            Next = 1;
        }
    }

    bool DecodeBlock(uint8* dest, uint64* position, uint64 blockEnd, uint64 partEnd)
    {
        uint64 at = *position;
        // Byte 0 was already written by StartBlock, so decoding resumes at 1.
        if (at == 0)
            ++at;
        while (at < blockEnd)
        {
            if (Stream.Overrun)
                return false;
            uint32 command = Symbol(Commands[at & 3]);
            if (command < 256)
            {
                // A literal is coded as a byte difference against the byte Offset back, wrapping
                // modulo 256. Offset starts at 1 and never exceeds the position after the check
                // below, so at position 1 this reads byte 0.
                dest[at] = uint8(dest[at - Offset] + command);
                ++at;
                continue;
            }
            uint64 length;
            // Commands 256 to 287 give lengths 2 to 33. From 288 on, n runs from 1 to 12; for
            // example, command 290 gives 8 + three raw bits + 32, a length of 40 to 47.
            if (command < 288)
                length = command - 254;
            else
            {
                uint32 n = command - 287;
                length = (uint64(1) << n) + Bits(n) + 32;
            }
            uint32 kind = Symbol(OffsetKinds[at & 3]);
            uint64 offset;
            if (kind < 8)
                offset = TakeRecent(kind);
            else
            {
                uint32 bits = Symbol(OffsetBits);
                uint64 raw;
                // Above 15 bits, the high bits come from a state and the low 16 bits straight from
                // the stream.
                if (bits > 15)
                {
                    raw = uint64(Bits(bits - 16)) << 16;
                    raw |= Stream.Word();
                }
                else
                    raw = Bits(bits);
                // Kinds 8 to 39 supply the distance's low part. Bits 0, raw 0 and kind 8 give 32 +
                // 0 - 31 = 1, while kind 39 gives 32.
                offset = (uint64(32) << bits) + 32 * raw + kind - 39;
                if (offset > 0xFFFFFFFFu)
                    return false;
                PushOffset(uint32(offset));
            }
            Offset = uint32(offset);
            // The match must start inside this chunk's output, and its length rounded up to 8 must
            // fit before partEnd. At partEnd - 10, a length of 10 rounds to 16 and is rejected.
            // Matches may run past blockEnd, so the next block starts later.
            if (offset > at || ((length + 7) & ~uint64(7)) > partEnd - at)
                return false;
            // Copying byte by byte lets a match that overlaps its source repeat the last offset
            // bytes.
            for (uint64 i = 0; i < length; ++i)
                dest[at + i] = dest[at + i - offset];
            at += length;
            if (Stream.Overrun)
                return false;
        }
        *position = at;
        // A block is valid only when both states end exactly at BitKnitStateBottom and no read
        // overran.
        return !Stream.Overrun && State[0] == BitKnitStateBottom && State[1] == BitKnitStateBottom;
    }
};

} // namespace

int BitKnit_DecompressChunk(void* dest, uint64 destSize, const char* source, uint64 sourceSize,
                            uint64* consumed)
{
    // dest may be null only for an empty output.
    if (!source || (!dest && destSize))
        return -1;
    bitknit_decoder decoder;
    decoder.Stream = {reinterpret_cast<const uint8*>(source), sourceSize, 0, false};
    if (decoder.Stream.Word() != BitKnitMagic)
        return -1;
    for (int i = 0; i < 4; ++i)
    {
        BitKnitCommandModelInit(decoder.Commands[i]);
        BitKnitOffsetKindModelInit(decoder.OffsetKinds[i]);
    }
    BitKnitOffsetBitsModelInit(decoder.OffsetBits);
    // Every recent offset starts at 1.
    for (uint32 i = 0; i < 8; ++i)
    {
        decoder.Offsets[i] = 1;
    }
    // Order starts as the identity: entry i holds index i.
    decoder.Order = 0;
    for (uint32 i = 0; i < 8; ++i)
        decoder.Order |= i << (3 * i);
    // With Offset 1, the first literals are deltas against the previous byte.
    decoder.Offset = 1;

    uint8* out = static_cast<uint8*>(dest);
    uint64 position = 0;
    while (position < destSize)
    {
        // Blocks end on 65536-byte boundaries measured from the chunk's start. Position 70000
        // gives 131072, which is then clipped to destSize.
        uint64 blockEnd = (position / BitKnitBlockSize + 1) * BitKnitBlockSize;
        if (blockEnd > destSize)
            blockEnd = destSize;
        uint32 first = decoder.Stream.Word();
        if (decoder.Stream.Overrun)
            return -1;
        // A zero first word marks a stored block. Its bytes follow verbatim, padded to an even
        // count so words stay aligned.
        if (first == 0)
        {
            uint64 count = blockEnd - position;
            uint64 padded = count + (count & 1);
            // Position is at most sourceSize here because no overrun occurred, so the subtraction
            // cannot wrap.
            if (padded > sourceSize - decoder.Stream.Position)
                return -1;
            for (uint64 i = 0; i < count; ++i)
                out[position + i] = decoder.Stream.Bytes[decoder.Stream.Position + i];
            decoder.Stream.Position += padded;
            position = blockEnd;
            continue;
        }
        decoder.StartBlock(first, out, position);
        if (!decoder.DecodeBlock(out, &position, blockEnd, destSize))
            return -1;
    }
    if (decoder.Stream.Overrun)
        return -1;
    if (consumed)
        *consumed = decoder.Stream.Position;
    return 0;
}

// The output is three chunks ending at first16, first8 and expandedSize, stored back to back. Each
// chunk is its own stream with a magic word and fresh models, and the ends must not decrease.
bool BitKnitDecompress(uint64 storedSize, const void* source, uint64 first16, uint64 first8,
                       uint64 expandedSize, void* dest)
{
    if (first16 > first8 || first8 > expandedSize || !source)
        return false;
    const char* bytes = static_cast<const char*>(source);
    uint8* out = static_cast<uint8*>(dest);
    const uint64 ends[3] = {first16, first8, expandedSize};
    uint64 start = 0, used = 0;
    for (uint64 end : ends)
    {
        uint64 consumed = 0;
        if (BitKnit_DecompressChunk(out + start, end - start, bytes + used, storedSize - used, &consumed) !=
            0)
            return false;
        // Each chunk's stream starts where the previous one ended.
        used += consumed;
        start = end;
    }
    return true;
}

} // namespace granny
