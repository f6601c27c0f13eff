/*
 * Implements the persistable twister generator and a process-wide instance behind free functions.
 * Seeding fills the whole state table from the C-runtime sequence. Get hands out one word per call
 * and runs Twist to regenerate the table once every word is used. Persist saves or restores the
 * read position together with the table. RandomGenerator::Init must create the global generator
 * before Random or SetSeed is called, and Done deletes it.
 */
#include "crRandom.h"

#include "psStream.h"

#include <brixwin_stdlib.h>
#include <windows.h>

namespace YOK
{

RandomGenMercenneTwister* g_pAsyncRandomGenerator = nullptr;

namespace
{
constexpr int32_t RandomStateBytes = RandomGenMercenneTwister::StateWords * 4;
}

RandomGenMercenneTwister::RandomGenMercenneTwister()
{
    RandomGenMercenneTwister::SetSeed(0);
}

void RandomGenMercenneTwister::SetSeed(int seed)
{
    brixwin_srand(static_cast<unsigned>(seed));
    for (uint32_t& word : m_state)
    {
        const uint32_t a = static_cast<uint32_t>(brixwin_rand());
        const uint32_t b = static_cast<uint32_t>(brixwin_rand());
        // Each word joins two C-runtime results, the first shifted up by 16 bits.
        word = (a << 16) + b;
    }
    // Zero makes the next Get read the fresh table from its first word without a Twist.
    m_readPos = 0;
}

void RandomGenMercenneTwister::Twist()
{
    for (int i = 0; i < StateWords; ++i)
    {
        const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % StateWords] & 0x7FFFFFFFu);
        m_state[i] = m_state[(i + 397) % StateWords] ^ (y >> 1) ^ ((y & 1) != 0 ? 0x9908B0DFu : 0u);
    }
    m_readPos = 0;
}

int RandomGenMercenneTwister::Get()
{
    // A position of StateWords * 4 means every word was handed out, so the table is regenerated
    // before reading.
    if (m_readPos >= RandomStateBytes)
        Twist();
    const uint32_t word = m_state[m_readPos / 4];
    m_readPos += 4;
    const int32_t value = static_cast<int32_t>(word);
    // Negation in unsigned arithmetic: 0x80000000 stays the most negative value.
    return value < 0 ? static_cast<int32_t>(0u - word) : value;
}

int RandomGenMercenneTwister::Get(int n)
{
    return Get(0, n);
}

int RandomGenMercenneTwister::Get(int min, int max)
{
    if (max <= min)
        return min;
    // The width is taken in 64 bits so extreme bounds do not overflow; for example min 5, max 8
    // and a raw 10 give 5 + 10 % 3 = 6.
    const int64_t range = int64_t(max) - min;
    return static_cast<int>(min + int64_t(Get()) % range);
}

const char* RandomGenMercenneTwister::Persist(IPersistStream& stream)
{
    if (const char* err = stream.Checkpoint("RandomGenMercenneTwister"))
        return err;
    int readPos = m_readPos;
    if (const char* err = stream.Persist(readPos))
        return err;
    // A saved position is outside data: only word boundaries inside the table are taken.
    if (readPos < 0 || readPos > RandomStateBytes || readPos % 4 != 0)
        return ErrPersist;
    // Read into a copy so a short stream leaves the generator as it was.
    uint32_t state[StateWords];
    for (int i = 0; i < StateWords; ++i)
    {
        unsigned int value = m_state[i];
        if (const char* err = stream.Persist(value))
            return err;
        state[i] = value;
    }
    for (int i = 0; i < StateWords; ++i)
        m_state[i] = state[i];
    m_readPos = readPos;
    return nullptr;
}

namespace RandomGenerator
{

void Init()
{
    // Any earlier global generator is deleted first, so Init can be called again.
    delete g_pAsyncRandomGenerator;
    g_pAsyncRandomGenerator = new RandomGenMercenneTwister();
    g_pAsyncRandomGenerator->SetSeed(static_cast<int>(GetTickCount()));
}

RandomGenMercenneTwister* Create()
{
    return new RandomGenMercenneTwister();
}

void Done()
{
    delete g_pAsyncRandomGenerator;
    g_pAsyncRandomGenerator = nullptr;
}

} // namespace RandomGenerator

int Random()
{
    return g_pAsyncRandomGenerator->Get();
}

int Random(int n)
{
    return g_pAsyncRandomGenerator->Get(n);
}

int Random(int min, int max)
{
    return g_pAsyncRandomGenerator->Get(min, max);
}

void SetSeed(int seed)
{
    g_pAsyncRandomGenerator->SetSeed(seed);
}

} // namespace YOK
