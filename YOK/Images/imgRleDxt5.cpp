/*
 * Validates the 16-byte header and then decodes rows one at a time. OpenRleDxt5 checks the header
 * with CheckRleDxt5Header and hands the reader a pointer just past the header, plus the end of the
 * data. Each GetNextRow call consumes control words and literal blocks from m_read, so rows must
 * be read in order. The read position and the row count are the only state kept between calls.
 * Block counts are the pixel sizes divided by 4, rounded down.
 */
#include "Images/imgRleDxt5.h"

#include "crError.h"

#include <cstring>

namespace YOK
{

namespace
{

constexpr size_t kHeaderSize = 16;
constexpr uint32_t kSignature = 0x52445835; // "5XDR"

uint32_t ReadLE(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

RleDxt5Size CheckRleDxt5Header(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // The size check comes before any ReadLE, so a short buffer is never read past its end; the
    // second word must be exactly zero.
    if (p == nullptr || size < kHeaderSize || ReadLE(p) != kSignature || ReadLE(p + 4) != 0)
        return {0, 0};
    return {ReadLE(p + 8), ReadLE(p + 12)};
}

RleDxt5Reader* OpenRleDxt5(const void* data, size_t size)
{
    const RleDxt5Size s = CheckRleDxt5Header(data, size);
    if (s.width == 0 || s.height == 0)
        return nullptr;
    const auto* p = static_cast<const unsigned char*>(data);
    // Width 10 gives 2 blocks per row, and any width below 4 gives 0 blocks per row.
    return new RleDxt5Reader(p + kHeaderSize, p + size, s.width / 4, s.height / 4);
}

const char* RleDxt5Reader::GetNextRow(unsigned char* blocks, unsigned char* empty)
{
    // Both outputs are cleared before any check, so a refused row leaves zeros rather than the
    // previous row's data.
    std::memset(blocks, 0, size_t(m_blocksPerRow) * 16);
    std::memset(empty, 0, m_blocksPerRow);
    if (m_rowsRead >= m_blockRows)
        return ErrorRaise(ErrInvalidFormat, "5XDR: no row %u", m_rowsRead);
    ++m_rowsRead;
    uint32_t p = 0;
    while (p < m_blocksPerRow)
    {
        if (size_t(m_end - m_read) < 4)
            return ErrorRaise(ErrInvalidFormat, "5XDR: row %u ends early", m_rowsRead - 1);
        const uint32_t word = ReadLE(m_read);
        m_read += 4;
        // Example: word 0x02010300 gives 2 empty blocks, 1 literal, 3 empty and 0 literal.
        const uint32_t counts[4] = {word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
        // A zero word would advance neither p nor the row, so without this check the loop would
        // never end.
        if (word == 0)
            return ErrorRaise(ErrInvalidFormat, "5XDR: empty control word in row %u", m_rowsRead - 1);
        for (int part = 0; part < 4; ++part)
        {
            const uint32_t n = counts[part];
            // Written as a subtraction, which cannot overflow because p never passes
            // m_blocksPerRow.
            if (n > m_blocksPerRow - p)
                return ErrorRaise(ErrInvalidFormat, "5XDR: row %u passes its %u blocks", m_rowsRead - 1,
                                  m_blocksPerRow);
            if (part % 2 == 0)
                std::memset(empty + p, 1, n);
            else
            {
                // Dividing the bytes left, rather than multiplying n by 16, keeps the comparison
                // free of overflow.
                if (size_t(m_end - m_read) / 16 < n)
                    return ErrorRaise(ErrInvalidFormat, "5XDR: row %u ends early", m_rowsRead - 1);
                std::memcpy(blocks + size_t(p) * 16, m_read, size_t(n) * 16);
                m_read += size_t(n) * 16;
            }
            p += n;
        }
    }
    return nullptr;
}

} // namespace YOK
