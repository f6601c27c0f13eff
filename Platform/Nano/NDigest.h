#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

// A fixed-size digest: the raw bytes of a hash result, compared byte by byte.
template <size_t N> struct NDigestX
{
    uint8_t bytes[N] = {};

    static constexpr size_t kSize = N;

    // A digest of the first N bytes at `data` (the caller guarantees they exist).
    static NDigestX FromBytes(const void* data)
    {
        NDigestX digest;
        std::memcpy(digest.bytes, data, N);
        return digest;
    }

    bool IsZero() const
    {
        return std::all_of(bytes, bytes + N, [](uint8_t b) { return b == 0; });
    }
    void Clear() { std::memset(bytes, 0, N); }

    const uint8_t* GetBytes() const { return bytes; }
    uint8_t* GetMutableBytes() { return bytes; }

    bool operator==(const NDigestX& other) const { return std::memcmp(bytes, other.bytes, N) == 0; }
    std::strong_ordering operator<=>(const NDigestX& other) const
    {
        const int order = std::memcmp(bytes, other.bytes, N);
        return order < 0 ? std::strong_ordering::less
                         : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
};

using NDigest128 = NDigestX<16>;

template <size_t N> struct std::hash<NDigestX<N>>
{
    size_t operator()(const NDigestX<N>& digest) const noexcept
    {
        // The bytes of a digest are already well mixed.
        size_t value = 0;
        std::memcpy(&value, digest.bytes, std::min(sizeof(value), N));
        return value;
    }
};
