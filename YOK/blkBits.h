#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>

// Most-significant-bit-first bit streams shared by the page codecs.

namespace YOK
{

// Reads a bit stream through a 64-bit window. Bits past the end of the input read as zero; Overrun() tells
// whether any of them were consumed, so a decoder checks it instead of bounds-checking every field.
class BitReader
{
  public:
    BitReader(const unsigned char* src, uint32_t len) : m_src(src), m_len(len) {}

    // After a refill at least 56 bits are buffered unless the input is nearly used up.
    void Refill()
    {
        if (m_len - m_pos >= 8)
        {
            uint64_t v;
            std::memcpy(&v, m_src + m_pos, 8);
            v = __builtin_bswap64(v);
            m_buf |= v >> m_count;
            m_pos += (63 - m_count) >> 3;
            m_count |= 56;
        }
        else
        {
            while (m_count <= 56 && m_pos < m_len)
            {
                m_buf |= uint64_t(m_src[m_pos++]) << (56 - m_count);
                m_count += 8;
            }
        }
    }

    // The buffered bits, the next one in the top bit.
    uint64_t Window() const { return m_buf; }

    // The next n (1 to 32) bits without consuming them.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_buf >> (64 - n)); }
    void Skip(int n)
    {
        m_buf <<= n;
        m_count -= n;
    }
    // The next n (0 to 32) bits, consumed.
    uint32_t Get(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

    int Buffered() const { return m_count; }
    bool Overrun() const { return m_count < 0; }
    // Bits consumed so far (meaningful while not overrun).
    uint64_t Consumed() const { return uint64_t(m_pos) * 8 - uint64_t(int64_t(m_count)); }
    uint64_t TotalBits() const { return uint64_t(m_len) * 8; }
    uint32_t BytesLeft() const { return m_len - m_pos; }
    // Bytes taken into the window so far: the input before this offset may be overwritten.
    uint32_t BytesRead() const { return m_pos; }

  private:
    const unsigned char* m_src;
    uint32_t m_len;
    uint32_t m_pos = 0;
    uint64_t m_buf = 0;
    int m_count = 0;
};

// How far a decoder may write: the room, and, when the input lies inside the output buffer (a page decoded in
// place from the end of its buffer), no further than the input already read.
class WriteLimit
{
  public:
    WriteLimit(const void* src, const void* dst, uint32_t room) : m_room(room)
    {
        const auto s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
        m_inPlace = s >= d && s - d < room;
        m_srcOffset = m_inPlace ? static_cast<uint32_t>(s - d) : 0;
        m_limit = m_inPlace ? m_srcOffset : room;
    }

    // Call after every refill of the reader.
    void Update(const BitReader& in)
    {
        if (m_inPlace)
            m_limit =
                static_cast<uint32_t>(std::min<uint64_t>(m_room, uint64_t(m_srcOffset) + in.BytesRead()));
    }

    uint32_t Get() const { return m_limit; }

  private:
    uint32_t m_room;
    uint32_t m_srcOffset = 0;
    uint32_t m_limit;
    bool m_inPlace;
};

// Writes a bit stream into a bounded buffer. Each byte is cleared as the writer moves onto it, and moving
// onto a byte uses one unit of the room.
struct BitWriter
{
    unsigned char* cursor; // the byte being filled
    short bitsFree;        // free bits left in it
    unsigned int room;     // bytes the writer may still move onto

    // Starts at dst; false when there is no room for the first byte.
    bool Start(unsigned char* dst, unsigned int roomBytes)
    {
        if (roomBytes == 0)
            return false;
        cursor = dst;
        *cursor = 0;
        bitsFree = 8;
        room = roomBytes - 1;
        return true;
    }

    // Writes the low n bits of value (n up to 32), most significant first; false when the room runs out.
    bool Put(uint32_t value, int n)
    {
        while (n > 0)
        {
            if (bitsFree == 0)
            {
                if (room == 0)
                    return false;
                --room;
                *++cursor = 0;
                bitsFree = 8;
            }
            const int take = n < bitsFree ? n : bitsFree;
            const uint32_t part = (value >> (n - take)) & ((1u << take) - 1);
            *cursor |= static_cast<unsigned char>(part << (bitsFree - take));
            bitsFree = static_cast<short>(bitsFree - take);
            n -= take;
        }
        return true;
    }

    // Bytes written from start, counting a partly filled last byte.
    uint32_t Length(const unsigned char* start) const
    {
        return static_cast<uint32_t>(cursor - start) + (bitsFree < 8 ? 1 : 0);
    }
};

} // namespace YOK
