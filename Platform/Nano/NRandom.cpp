/*
 * Supplies two kinds of randomness. NRandomCryptographicGenerator reads the kernel's getrandom
 * source. NRandom is a xoshiro256** generator whose four state words are filled from one 64-bit
 * seed by SplitMix. The static Get* helpers share one thread_local NRandom per thread, seeded from
 * getrandom, so threads never share state. Ranged draws all go through NextUInt64(low, high),
 * which uses rejection sampling.
 */
#include "NRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace
{
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}
} // namespace

NStatus NRandomCryptographicGenerator::GetData(size_t size, void* data)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        // getrandom may return fewer bytes than asked for, or fail with EINTR on a signal, so the
        // loop keeps asking until the buffer is full.
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return kNErrIO;
        }
        out += got;
        size -= size_t(got);
    }
    return kNoErr;
}

NRandomCryptographicGenerator::result_type NRandomCryptographicGenerator::operator()()
{
    // Refills the whole buffer in one call and then hands out words from its end, one per call.
    if (mAvailable == 0)
    {
        if (GetData(sizeof(mBuffer), mBuffer) != kNoErr)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        mAvailable = sizeof(mBuffer) / sizeof(mBuffer[0]);
    }
    const result_type value = mBuffer[--mAvailable];
    mBuffer[mAvailable] = 0; // used words are not kept
    return value;
}

NRandom::NRandom()
{
    uint64_t seed = 0;
    if (NRandomCryptographicGenerator::GetData(sizeof(seed), &seed) != kNoErr)
        seed = uint64_t(reinterpret_cast<uintptr_t>(this)) ^ uint64_t(errno);
    SetSeed(seed);
}

NRandom::NRandom(uint64_t seed)
{
    SetSeed(seed);
}

void NRandom::SetSeed(uint64_t seed)
{
    // Each word takes the next SplitMix output, which advances the local copy of seed.
    for (uint64_t& word : mState)
        word = SplitMix(seed);
}

uint64_t NRandom::NextUInt64()
{
    // xoshiro256**
    const uint64_t result = RotateLeft(mState[1] * 5, 7) * 9;
    const uint64_t t = mState[1] << 17;
    mState[2] ^= mState[0];
    mState[3] ^= mState[1];
    mState[1] ^= mState[2];
    mState[0] ^= mState[3];
    mState[2] ^= t;
    mState[3] = RotateLeft(mState[3], 45);
    return result;
}

uint32_t NRandom::NextUInt32()
{
    // Keeps the high half of the 64-bit draw.
    return uint32_t(NextUInt64() >> 32);
}

double NRandom::NextFloat64()
{
    // The top 53 bits times 2^-53 give a value in [0, 1), with every multiple of 2^-53 equally
    // likely.
    return double(NextUInt64() >> 11) * 0x1.0p-53;
}

uint64_t NRandom::NextUInt64(uint64_t low, uint64_t high)
{
    if (high <= low)
        return low;
    const uint64_t span = high - low;
    // On the full 64-bit range, count would wrap to 0, so a raw draw is returned instead.
    if (span == std::numeric_limits<uint64_t>::max())
        return NextUInt64();
    // Rejection sampling keeps every value equally likely.
    const uint64_t count = span + 1;
    // limit is the largest multiple of count that fits. For count 10, max % 10 is 5, so draws at
    // or above max - 5 are redrawn and each remainder keeps equal weight.
    const uint64_t limit =
        std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % count;
    uint64_t value = 0;
    do
        value = NextUInt64();
    while (value >= limit);
    return low + value % count;
}

int64_t NRandom::NextInt64(int64_t low, int64_t high)
{
    if (high <= low)
        return low;
    // Unsigned subtraction gives the true span even across zero. For low -5 and high 5 the span is
    // 10, and low + offset wraps back into [-5, 5].
    const uint64_t offset = NextUInt64(0, uint64_t(high) - uint64_t(low));
    return int64_t(uint64_t(low) + offset);
}

NRandom& NRandom::GetThreadGenerator()
{
    thread_local NRandom generator;
    return generator;
}

bool NRandom::GetBoolean()
{
    return (GetThreadGenerator().NextUInt64() >> 63) != 0;
}

int32_t NRandom::GetInt32()
{
    return int32_t(GetThreadGenerator().NextUInt32());
}

uint32_t NRandom::GetUInt32()
{
    return GetThreadGenerator().NextUInt32();
}

uint64_t NRandom::GetUInt64()
{
    return GetThreadGenerator().NextUInt64();
}

int32_t NRandom::GetInt32(int32_t low, int32_t high)
{
    return int32_t(GetThreadGenerator().NextInt64(low, high));
}

uint32_t NRandom::GetUInt32(uint32_t low, uint32_t high)
{
    return uint32_t(GetThreadGenerator().NextUInt64(low, high));
}

float NRandom::GetFloat32()
{
    // 24 high bits times 2^-24 give [0, 1) at float's 24-bit precision.
    return float(GetThreadGenerator().NextUInt32() >> 8) * 0x1.0p-24f;
}

double NRandom::GetFloat64()
{
    return GetThreadGenerator().NextFloat64();
}

void NRandom::GetData(size_t size, void* data)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    NRandom& generator = GetThreadGenerator();
    while (size > 0)
    {
        const uint64_t word = generator.NextUInt64();
        const size_t n = size < sizeof(word) ? size : sizeof(word);
        // A short last piece takes the word's first bytes in memory order.
        std::memcpy(out, &word, n);
        out += n;
        size -= n;
    }
}

NData NRandom::GetData(size_t size)
{
    NData data;
    // If SetSize fails, the NData comes back unfilled.
    if (data.SetSize(size))
        GetData(size, data.GetMutableData());
    return data;
}
