#pragma once

// A view over an SSV image: a read-only table from strings to 32-bit values, built ahead of time and kept inside
// other data files. Keys are found by a binary search over their SuperFastHash values. The view does not own
// the image, which must stay unchanged while the view is used.

#include <cstdint>

namespace YOK
{

class SSV
{
  public:
    static constexpr uint32_t Magic = 0x53535620u; // the bytes 0x20 "V" "S" "S"

    // Over an image whose size the caller does not know: only the magic is checked.
    bool Init(void* image);
    // Over an image of known size: also refuses an entry count, key offset or key that does not fit in it.
    bool Init(const void* image, uint32_t size);
    bool Lookup(const char* key, uint32_t* value) const;

    uint32_t GetCount() const { return m_count; }

  private:
    bool Setup(const unsigned char* image);

    uint32_t m_magic = 0;
    uint32_t m_word = 0;
    uint32_t m_count = 0;
    const unsigned char* m_hashes = nullptr;
    const unsigned char* m_hashesEnd = nullptr;
    const unsigned char* m_offsets = nullptr;
    const unsigned char* m_values = nullptr;
    const char* m_strings = nullptr;
};

} // namespace YOK
