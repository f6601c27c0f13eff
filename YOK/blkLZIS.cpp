#include "blkLZIS.h"

#include "blkBits.h"
#include "blkHuffman.h"
#include "crError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace YOK
{

namespace
{

constexpr uint16_t SBase[30] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
constexpr uint8_t SExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t OBase[31] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,   33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769,  1025, 1537,
                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769};
constexpr uint8_t OExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Per distance symbol: the distance before its extra bits (its code's base plus the symbol's low bit) and
// the number of extra bits.
struct DistanceTables
{
    uint32_t base[60];
    uint8_t extra[60];
};

constexpr DistanceTables MakeDistanceTables()
{
    DistanceTables t{};
    for (int d = 0; d < 60; ++d)
    {
        t.base[d] = OBase[d / 2] + (d & 1);
        t.extra[d] = static_cast<uint8_t>(OExtra[d / 2] > 0 ? OExtra[d / 2] - 1 : 0);
    }
    return t;
}

constexpr DistanceTables kDistanceTables = MakeDistanceTables();
constexpr const uint32_t* kDistBase = kDistanceTables.base;
constexpr const uint8_t* kDistExtra = kDistanceTables.extra;

constexpr int kLitSymbols = 286;
constexpr int kDistSymbols = 60;
constexpr int kEndSymbol = 285;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
constexpr int kMaxCodeLength = 31; // what a 5-bit length field can carry

struct MethodParams
{
    int entries;   // hash chain entries per bucket
    int good;      // stop searching at this length
    int lazyLimit; // lazy evaluation for matches up to this length
};

bool GetMethod(LZISCompressionMethod method, MethodParams& out)
{
    switch (method)
    {
        case LZIS_FAST:
            out = {2, 0, 0};
            return true;
        case LZIS_NORMAL:
            out = {32, 50, 4};
            return true;
        case LZIS_BEST:
            out = {256, 255, 255};
            return true;
    }
    return false;
}

// ---- Decoder -------------------------------------------------------------------------------------------

constexpr int kFastBits = 11;
constexpr uint32_t kLiteralEntry = 0x80000000u; // fast-table entry of a literal byte

// Copies a match forward. With slack (8 writable bytes past the match) it copies whole 8-byte chunks and may
// write up to 7 bytes beyond the match; without, it never writes past its end.
inline void CopyMatch(unsigned char* to, uint32_t distance, uint32_t length, bool slack)
{
    const unsigned char* from = to - distance;
    if (distance >= 8)
    {
        // Each 8-byte chunk lies wholly before what it is copied to, so overlapping runs stay correct.
        uint32_t i = 0;
        const uint32_t whole = slack ? length : length & ~7u;
        for (; i < whole; i += 8)
        {
            uint64_t v;
            std::memcpy(&v, from + i, 8);
            std::memcpy(to + i, &v, 8);
        }
        for (; i < length; ++i)
            to[i] = from[i];
        return;
    }
    if (distance == 1)
    {
        std::memset(to, *from, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i)
        to[i] = from[i];
}

// A decoding table: codes of up to kFastBits bits resolve in one look-up; longer codes and bit patterns
// that match no code (possible in incomplete tables) fall back to a canonical walk.
struct DecodeTable
{
    uint32_t
        fast[1 << kFastBits]; // symbol | length << 16 | kLiteralEntry; 0 sends the look-up to the slow path
    uint16_t count[kMaxCodeLength + 1];
    uint16_t sorted[kLitSymbols]; // symbols ordered by length, then by symbol
    int longest;

    // False when the lengths do not form a usable prefix code.
    bool Build(const uint8_t* lengths, int n)
    {
        std::memset(count, 0, sizeof(count));
        longest = 0;
        for (int i = 0; i < n; ++i)
        {
            ++count[lengths[i]];
            longest = std::max<int>(longest, lengths[i]);
        }
        count[0] = 0;
        std::memset(fast, 0, sizeof(fast));
        if (longest == 0)
            return true; // no codes: any look-up fails
        // The canonical code counter after the longest length must be a power of two; requiring it not
        // to exceed 2^longest as well refuses every over-full table, not only some of them.
        uint64_t code = 0;
        for (int len = 1; len <= longest; ++len)
            code = code * 2 + count[len];
        if ((code & (code - 1)) != 0 || code > (uint64_t(1) << longest))
            return false;

        uint16_t offset[kMaxCodeLength + 2];
        offset[1] = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len)
            offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
        for (int i = 0; i < n; ++i)
        {
            if (lengths[i])
                sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);
        }
        uint32_t next = 0;
        int index = 0;
        for (int len = 1; len <= longest; ++len)
        {
            next <<= 1;
            for (int k = 0; k < count[len]; ++k, ++index, ++next)
            {
                if (len > kFastBits)
                    continue;
                const uint32_t first = next << (kFastBits - len);
                const uint32_t entry =
                    sorted[index] | uint32_t(len) << 16 | (sorted[index] < 256 ? kLiteralEntry : 0);
                for (uint32_t j = 0; j < (1u << (kFastBits - len)); ++j)
                    fast[first + j] = entry;
            }
        }
        return true;
    }

    // Decodes one symbol from the reader's window (zeros past the end); -1 when they match no
    // code. len receives the code's length. Takes bits rather than the reader so the reader's state can
    // stay in registers in the decoding loop.
    int Decode(uint64_t window, int& len) const
    {
        const uint32_t e = fast[window >> (64 - kFastBits)];
        if (e != 0)
        {
            len = static_cast<int>((e >> 16) & 0xFF);
            return static_cast<int>(e & 0xFFFF);
        }
        return DecodeLong(static_cast<uint32_t>(window >> 32), len);
    }

    // Codes longer than the fast table, and bit patterns of no code, walked canonically.
    __attribute__((noinline)) int DecodeLong(uint32_t bits, int& len) const
    {
        uint64_t code = 0, first = 0;
        int index = 0;
        for (int l = 1; l <= longest; ++l)
        {
            code |= (bits >> (32 - l)) & 1;
            if (code - first < count[l])
            {
                len = l;
                return sorted[index + static_cast<int>(code - first)];
            }
            index += count[l];
            first = (first + count[l]) << 1;
            code <<= 1;
        }
        len = 0;
        return -1;
    }
};

bool ReadLengths(BitReader& in, uint8_t* lengths, int n)
{
    in.Refill();
    const int width = static_cast<int>(in.Get(2)) + 2;
    for (int i = 0; i < n; ++i)
    {
        if (in.Buffered() < width)
            in.Refill();
        lengths[i] = static_cast<uint8_t>(in.Get(width));
    }
    return !in.Overrun();
}

// ---- Encoder -------------------------------------------------------------------------------------------

inline uint32_t HashNibbles(uint32_t x)
{
    return (x >> 4) ^ (x & 15);
}

class MatchFinder
{
  public:
    MatchFinder(const unsigned char* src, uint32_t n, const MethodParams& params)
        : m_src(src), m_n(n), m_entries(params.entries), m_good(params.good),
          m_chain(size_t(4096) * params.entries, 0), m_index(4096, 0)
    {
    }

    // Longest match for position t (0 when none); pos receives its source position.
    int Search(uint32_t t, uint32_t& pos) const
    {
        const uint32_t limit = std::min<uint64_t>(uint64_t(t) + kMaxMatch, m_n);
        if (t >= limit)
            return 0;
        const uint32_t* bucket = &m_chain[size_t(Hash(t)) * m_entries];
        const int newest = (m_index[Hash(t)] + m_entries - 1) % m_entries;
        uint32_t entry = bucket[newest];
        if (entry == 0 || t - (entry - 1) > kWindow)
            return 0;
        pos = entry - 1;
        int best = Measure(pos, t, limit);
        for (int k = 1; k < m_entries; ++k)
        {
            entry = bucket[(newest - k + m_entries) % m_entries];
            if (entry == 0 || t - (entry - 1) > kWindow)
                break;
            const int len = Measure(entry - 1, t, limit);
            if (len > best)
            {
                best = len;
                pos = entry - 1;
            }
            if (best >= m_good)
                break;
        }
        return best;
    }

    void Insert(uint32_t t)
    {
        const uint32_t h = Hash(t);
        m_chain[size_t(h) * m_entries + m_index[h]] = t + 1;
        m_index[h] = static_cast<uint16_t>((m_index[h] + 1) % m_entries);
    }

  private:
    // Bytes past the end of the input hash as zeros.
    uint32_t Hash(uint32_t t) const
    {
        const uint32_t b0 = m_src[t];
        const uint32_t b1 = t + 1 < m_n ? m_src[t + 1] : 0;
        const uint32_t b2 = t + 2 < m_n ? m_src[t + 2] : 0;
        return HashNibbles(b0) + 16 * HashNibbles(b2) + 256 * HashNibbles(b1);
    }

    int Measure(uint32_t q, uint32_t t, uint32_t limit) const
    {
        const unsigned char* a = m_src + q;
        const unsigned char* b = m_src + t;
        const int max = static_cast<int>(limit - t);
        int len = 0;
        while (len < max && a[len] == b[len])
            ++len;
        return len;
    }

    const unsigned char* m_src;
    uint32_t m_n;
    int m_entries;
    int m_good;
    std::vector<uint32_t> m_chain; // position + 1 per entry, 0 for empty
    std::vector<uint16_t> m_index; // insertion index per bucket
};

// Token: a literal byte, or kMatchFlag | length << 16 | distance.
constexpr uint32_t kMatchFlag = 0x80000000u;

int LengthSymbol(int length)
{
    int k = 0;
    while (SBase[k + 1] <= length)
        ++k;
    return k;
}

int DistanceCode(uint32_t distance)
{
    return static_cast<int>(std::upper_bound(OBase, OBase + 31, distance) - OBase) - 1;
}

// Code lengths for one alphabet, kept within what the stream's 5-bit length fields carry. Huge pages with
// Fibonacci-like statistics could otherwise yield longer codes; halving the counts flattens the tree.
void BuildLengths(THuffTreeItem* items, const uint32_t* counts, short n)
{
    std::vector<uint32_t> f(counts, counts + n);
    std::vector<THuffFreq> freq(n);
    for (;;)
    {
        for (short i = 0; i < n; ++i)
            freq[i] = {f[i], static_cast<uint16_t>(i)};
        BuildHuffLengths(items, freq.data(), n);
        int longest = 0;
        for (short i = 0; i < n; ++i)
            longest = std::max<int>(longest, items[i].length);
        if (longest <= kMaxCodeLength)
            break;
        for (auto& v : f)
            v = v ? (v + 1) / 2 : 0;
    }
    AssignHuffCodes(items, n);
}

// The token loop works on its own copy of the reader, so the window stays in registers.
const char* DecodeTokens(const DecodeTable& lit, const DecodeTable& dist, BitReader in, const void* srcv,
                         void* dstv, uint32_t& dstLen)
{
    auto* dst = static_cast<unsigned char*>(dstv);
    // Writing past the input not yet read would corrupt it: a stream that expands faster than the page
    // buffer allows is refused like any other damage.
    WriteLimit room(srcv, dstv, dstLen);
    room.Update(in);
    uint32_t out = 0;
    for (;;)
    {
        // Enough bits for the longest literal/length code and its extra bits (31 + 5); near the end the
        // window holds fewer, reads zeros, and the overrun test catches what ran past the input.
        if (in.Buffered() < 4 * kFastBits)
        {
            in.Refill();
            room.Update(in);
        }
        // Runs of literals with short codes: up to four per refill, bounds checked once.
        if (in.Buffered() >= 4 * kFastBits && room.Get() - out >= 4)
        {
            uint32_t e = lit.fast[in.Window() >> (64 - kFastBits)];
            if (e & kLiteralEntry)
            {
                int burst = 0;
                do
                {
                    in.Skip(static_cast<int>((e >> 16) & 0xFF));
                    dst[out++] = static_cast<unsigned char>(e);
                    e = lit.fast[in.Window() >> (64 - kFastBits)];
                } while ((e & kLiteralEntry) && ++burst < 4);
                continue;
            }
        }
        int codeLen;
        const int sym = lit.Decode(in.Window(), codeLen);
        in.Skip(codeLen);
        if (sym < 0 || in.Overrun())
            return ErrInvalidFormat;
        if (sym < 256)
        {
            if (out >= room.Get())
                return ErrInvalidFormat;
            dst[out++] = static_cast<unsigned char>(sym);
            continue;
        }
        if (sym == kEndSymbol)
            break;
        const int k = sym - 256;
        const uint32_t length = SBase[k] + in.Get(SExtra[k]);
        if (in.Buffered() < 43)
        {
            in.Refill();
            room.Update(in);
        }
        const int d = dist.Decode(in.Window(), codeLen);
        in.Skip(codeLen);
        if (d < 0)
            return ErrInvalidFormat;
        const uint32_t distance = kDistBase[d] + 2 * in.Get(kDistExtra[d]);
        if (in.Overrun() || length > room.Get() - out || distance > out)
            return ErrInvalidFormat;
        CopyMatch(dst + out, distance, length, room.Get() - out - length >= 8);
        out += length;
    }
    // After the end code only the padding of its byte, or one whole byte, may remain.
    if (in.Overrun() || in.TotalBits() - in.Consumed() > 8)
        return ErrInvalidFormat;
    dstLen = out;
    return nullptr;
}

} // namespace

namespace LZIS
{

uint64_t GetMaxCompressedSize(uint32_t pageSize)
{
    return uint64_t(pageSize) * 4 / 3 + 218;
}

const char* Compress(const void* srcv, uint32_t n, void* dstv, uint32_t& dstLen, LZISCompressionMethod method)
{
    MethodParams params;
    if (!GetMethod(method, params))
        return ErrInvalidFormat;
    if (n == 0)
    {
        dstLen = 0;
        return nullptr;
    }
    if (!srcv || !dstv || dstLen < 6)
        return ErrInvalidFormat;
    const auto* src = static_cast<const unsigned char*>(srcv);

    MatchFinder finder(src, n, params);
    std::vector<uint32_t> tokens;
    tokens.reserve(n / 2 + 16);
    uint32_t litCount[kLitSymbols] = {};
    uint32_t distCount[kDistSymbols] = {};

    auto emitMatch = [&](uint32_t at, uint32_t from, int length)
    {
        const uint32_t distance = at - from;
        tokens.push_back(kMatchFlag | uint32_t(length) << 16 | distance);
        ++litCount[256 + LengthSymbol(length)];
        const int c = DistanceCode(distance);
        ++distCount[2 * c + ((distance - OBase[c]) & 1)];
    };

    uint32_t p = 0;
    while (p < n)
    {
        uint32_t pos = 0;
        const int v = finder.Search(p, pos);
        uint32_t covered;
        if (v >= kMinMatch && v <= params.lazyLimit)
        {
            uint32_t posA = 0, posB = 0;
            const int a = finder.Search(p + v, posA);
            const int u = std::max(v + 1, v + a - 2);
            const int b = finder.Search(p + 1, posB);
            if (b >= u)
            {
                tokens.push_back(src[p]);
                ++litCount[src[p]];
                emitMatch(p + 1, posB, b);
                covered = 1 + b;
            }
            else
            {
                emitMatch(p, pos, v);
                covered = v;
            }
        }
        else if (v >= kMinMatch)
        {
            emitMatch(p, pos, v);
            covered = v;
        }
        else
        {
            tokens.push_back(src[p]);
            ++litCount[src[p]];
            covered = 1;
        }
        for (uint32_t i = 0; i < covered; ++i)
            finder.Insert(p + i);
        p += covered;
    }
    ++litCount[kEndSymbol];

    THuffTreeItem lit[kLitSymbols], dist[kDistSymbols];
    BuildLengths(lit, litCount, kLitSymbols);
    BuildLengths(dist, distCount, kDistSymbols);

    auto* dst = static_cast<unsigned char*>(dstv);
    BitWriter w;
    if (!w.Start(dst, dstLen))
        return ErrInvalidFormat;
    if (!StoreTree(w.cursor, w.bitsFree, w.room, lit, kLitSymbols) ||
        !StoreTree(w.cursor, w.bitsFree, w.room, dist, kDistSymbols))
        return ErrInvalidFormat;
    for (uint32_t t : tokens)
    {
        bool ok;
        if (!(t & kMatchFlag))
        {
            ok = w.Put(lit[t].code, lit[t].length);
        }
        else
        {
            const int length = static_cast<int>((t >> 16) & 0x1FF);
            const uint32_t distance = t & 0xFFFF;
            const int k = LengthSymbol(length);
            const int c = DistanceCode(distance);
            const uint32_t offset = distance - OBase[c];
            const int d = 2 * c + static_cast<int>(offset & 1);
            const int extra = std::max(OExtra[c] - 1, 0);
            ok = w.Put(lit[256 + k].code, lit[256 + k].length) && w.Put(length - SBase[k], SExtra[k]) &&
                 w.Put(dist[d].code, dist[d].length) && w.Put(offset >> 1, extra);
        }
        if (!ok)
            return ErrInvalidFormat;
    }
    if (!w.Put(lit[kEndSymbol].code, lit[kEndSymbol].length))
        return ErrInvalidFormat;
    dstLen = w.Length(dst);
    return nullptr;
}

const char* Decompress(const void* srcv, uint32_t len, void* dstv, uint32_t& dstLen)
{
    if (len == 0)
    {
        dstLen = 0;
        return nullptr;
    }
    if (len <= 5 || !srcv || !dstv)
        return ErrInvalidFormat;

    BitReader in(static_cast<const unsigned char*>(srcv), len);
    uint8_t litLengths[kLitSymbols], distLengths[kDistSymbols];
    auto tables = std::make_unique<DecodeTable[]>(2);
    DecodeTable& lit = tables[0];
    DecodeTable& dist = tables[1];
    if (!ReadLengths(in, litLengths, kLitSymbols) || !ReadLengths(in, distLengths, kDistSymbols) ||
        !lit.Build(litLengths, kLitSymbols) || !dist.Build(distLengths, kDistSymbols))
        return ErrInvalidFormat;
    return DecodeTokens(lit, dist, in, srcv, dstv, dstLen);
}

} // namespace LZIS
} // namespace YOK
