#pragma once

#include "NData.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// Random numbers from the system's cryptographic source (getrandom), as a standard uniform random bit
// generator. Throws std::system_error when the source fails.
class NRandomCryptographicGenerator
{
  public:
    using result_type = uint32_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()();

    // Fills a buffer; kNErrIO when the source fails.
    static NStatus GetData(size_t size, void* data);

  private:
    uint32_t mBuffer[64] = {};
    size_t mAvailable = 0;
};

// Fast pseudo-random numbers.
//
// The static functions use a generator per thread seeded from the cryptographic source; an NRandom object
// is a generator of its own that can be seeded for a repeatable sequence.
class NRandom
{
  public:
    NRandom();
    explicit NRandom(uint64_t seed);

    void SetSeed(uint64_t seed);

    uint32_t NextUInt32();
    uint64_t NextUInt64();
    // Uniform in [0, 1).
    double NextFloat64();
    // Uniform in [low, high], both inclusive, without bias; low when high < low.
    uint64_t NextUInt64(uint64_t low, uint64_t high);
    int64_t NextInt64(int64_t low, int64_t high);

    static bool GetBoolean();
    static int32_t GetInt32();
    static uint32_t GetUInt32();
    static uint64_t GetUInt64();
    static int32_t GetInt32(int32_t low, int32_t high);
    static uint32_t GetUInt32(uint32_t low, uint32_t high);
    static float GetFloat32();  // [0, 1)
    static double GetFloat64(); // [0, 1)
    static void GetData(size_t size, void* data);
    static NData GetData(size_t size);

  private:
    static NRandom& GetThreadGenerator();

    uint64_t mState[4] = {};
};
