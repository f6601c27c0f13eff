/*
 * Computes MD5 digests behind the IHash interface in two ways: MD5Hash runs the algorithm itself,
 * buffering input into 64-byte blocks that Transform folds into four state words, while
 * CryptDllMd5Hash forwards each call to entry points looked up in cryptdll.dll. Either object is
 * used as Init, any number of Update calls, then Finalize, after which GetBinaryHash and
 * GetStringHash return the 16-byte digest and its 32-character hex text. CreateMD5Hash picks the
 * system library only when asked and when all three entry points were found, and falls back to
 * MD5Hash otherwise.
 */
#include "dtMD5.h"

#include <brixwin_stdio.h>
#include <windows.h>

#include <cstring>

namespace YOK
{

namespace
{

// Every shift used here comes from kShift (4 to 23), so neither n nor 32 - n is ever 0 or 32.
constexpr uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Per-step shift amounts and the additive constants floor(abs(sin(i + 1)) * 2^32).
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Stores v as four bytes, least significant first, the byte order MD5 uses for its digest and its
// length field.
void PutLE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace

// Resets to the standard MD5 starting state with an empty message; m_padding becomes the 0x80 byte
// followed by zeros that Finalize appends.
void MD5Hash::Init()
{
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    std::memset(m_padding, 0, sizeof(m_padding));
    m_padding[0] = 0x80;
    std::memset(m_digest, 0, sizeof(m_digest));
    m_text[0] = 0;
}

void MD5Hash::Transform(const unsigned char* block)
{
    // Each 64-byte block is read as sixteen little-endian words, whatever the host byte order.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
    {
        const unsigned char* p = block + 4 * i;
        x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // Four rounds of sixteen steps, each round with its own mixing function f and its own order g
    // of message words: step i uses word i, then (5i + 1), (3i + 5) and 7i, all modulo 16.
    for (int i = 0; i < 64; ++i)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The four words rotate one place each step, so after 64 steps a..d are back in their
        // original roles before being added into the state.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = t;
    }
    // Adding the block's result to the previous state, rather than replacing it, chains each block
    // onto all earlier ones.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5Hash::Update(const unsigned char* data, uint32_t size)
{
    // index is the number of bytes already waiting in m_buffer, that is the byte count modulo 64.
    uint32_t index = (m_count[0] >> 3) & 63;
    const uint32_t bits = size << 3;
    // The bit count is 64 bits in two words: the carry out of the low word and the top three bits
    // of size (size >> 29) go into the high word.
    m_count[0] += bits;
    if (m_count[0] < bits)
        ++m_count[1];
    m_count[1] += size >> 29;

    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    // Example: 10 bytes buffered and size 100 give partLen 54; those 54 bytes complete and
    // transform the buffer, the loop stops because 54 + 63 is not below 100, and the remaining 46
    // bytes start a new buffer.
    if (size >= partLen)
    {
        std::memcpy(m_buffer + index, data, partLen);
        Transform(m_buffer);
        for (i = partLen; i + 63 < size; i += 64)
            Transform(data + i);
        index = 0;
    }
    if (size > i)
        std::memcpy(m_buffer + index, data + i, size - i);
}

void MD5Hash::Finalize()
{
    // The length is captured before padding, since the padding's own Update calls advance m_count.
    unsigned char bitCount[8];
    PutLE32(bitCount, m_count[0]);
    PutLE32(bitCount + 4, m_count[1]);
    const uint32_t index = (m_count[0] >> 3) & 63;
    // Pads until the buffered length is 56 modulo 64, leaving room for the 8-byte length in the
    // same block; with 60 bytes buffered that is 60 padding bytes, making 120, and the length
    // completes 128.
    Update(m_padding, index < 56 ? 56 - index : 120 - index);
    Update(bitCount, 8);
    for (int i = 0; i < 4; ++i)
        PutLE32(m_digest + 4 * i, m_state[i]);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
    {
        m_text[2 * i] = kHex[m_digest[i] >> 4];
        m_text[2 * i + 1] = kHex[m_digest[i] & 15];
    }
    m_text[32] = 0;
}

CryptDllMd5Hash::CryptDllMd5Hash()
{
    HMODULE library = LoadLibraryA("cryptdll.dll");
    m_library = library;
    if (library == nullptr)
        return;
    // An entry point's address is untyped until it is given the library's signature.
    auto entry = [library](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    // A missing entry point leaves its pointer null, which IsAvailable then reports.
    m_init = reinterpret_cast<InitFn>(entry("MD5Init"));
    m_update = reinterpret_cast<UpdateFn>(entry("MD5Update"));
    m_final = reinterpret_cast<FinalFn>(entry("MD5Final"));
}

CryptDllMd5Hash::~CryptDllMd5Hash()
{
    if (m_library != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_library));
}

void CryptDllMd5Hash::Init()
{
    m_init(&m_context);
}

void CryptDllMd5Hash::Update(const unsigned char* data, uint32_t size)
{
    m_update(&m_context, data, size);
}

void CryptDllMd5Hash::Finalize()
{
    m_final(&m_context);
    // The size 3 leaves room for the terminator snprintf adds after the two digits, which the next
    // byte's digits overwrite.
    for (int i = 0; i < 16; ++i)
        brixwin_snprintf(m_text + 2 * i, 3, "%02x", m_context.digest[i]);
    m_text[32] = 0;
}

IHash* CreateMD5Hash(bool ownImplementation)
{
    if (!ownImplementation)
    {
        auto* system = new CryptDllMd5Hash();
        // The system object is returned only when all three entry points were found; otherwise it
        // is deleted and the engine's own implementation, whose constructor already calls Init, is
        // returned.
        if (system->IsAvailable())
        {
            system->Init();
            return system;
        }
        delete system;
    }
    return new MD5Hash();
}

} // namespace YOK
