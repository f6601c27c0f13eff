#pragma once

// Run-length coded DXT5 images ("5XDR"): a 16-byte header (signature, 0, width, height) and rows of 4x4 blocks,
// each row a run of control words (empty, literal, empty, literal block counts, highest byte first) followed by
// the literal 16-byte blocks. The reader stays inside the bytes it was given.

#include <cstddef>
#include <cstdint>

namespace YOK
{

struct RleDxt5Size
{
    uint32_t width;
    uint32_t height;
};

class RleDxt5Reader
{
  public:
    RleDxt5Reader(const unsigned char* rows, const unsigned char* end, uint32_t blocksPerRow, uint32_t blockRows)
        : m_read(rows), m_end(end), m_blocksPerRow(blocksPerRow), m_blockRows(blockRows)
    {
    }

    uint32_t GetBlocksPerRow() const { return m_blocksPerRow; }
    uint32_t GetBlockRows() const { return m_blockRows; }
    // Decodes the next row: blocks receives blocks-per-row * 16 bytes, empty one flag per block. A row whose
    // counts pass the row or the end of the data, or a row after the last, is refused with "Invalid Format".
    const char* GetNextRow(unsigned char* blocks, unsigned char* empty);

  private:
    const unsigned char* m_read;
    const unsigned char* m_end;
    uint32_t m_blocksPerRow;
    uint32_t m_blockRows;
    uint32_t m_rowsRead = 0;
};

// Width and height from the header, zeros when the data is shorter than a header or the signature is wrong.
RleDxt5Size CheckRleDxt5Header(const void* data, size_t size);
// A reader at the first row (the caller deletes it and keeps the data alive), or null for a wrong signature or
// an empty image.
RleDxt5Reader* OpenRleDxt5(const void* data, size_t size);

} // namespace YOK
