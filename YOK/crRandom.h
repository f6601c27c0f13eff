#pragma once

// Random generators: a Mersenne Twister whose whole state persists, so a restored generator continues the
// same sequence. The global generator serves code that needs no reproducible sequence.

#include <cstdint>

namespace YOK
{

class IPersistStream;

class RandomGenMercenneTwister
{
  public:
    static constexpr int StateWords = 624;

    // Seeded with 0.
    RandomGenMercenneTwister();
    virtual ~RandomGenMercenneTwister() = default;

    // The next raw state word made non-negative (0x80000000 stays negative).
    virtual int Get();
    // 0 to n - 1.
    virtual int Get(int n);
    // min to max - 1; min when max <= min.
    virtual int Get(int min, int max);
    // Fills the state from the calling thread's C-runtime sequence seeded with seed.
    virtual void SetSeed(int seed);
    virtual const char* Persist(IPersistStream& stream);

  private:
    void Twist();

    int32_t m_readPos = 0; // 4 x the index of the next word; StateWords * 4 when all are used
    uint32_t m_state[StateWords];
};

extern RandomGenMercenneTwister* g_pAsyncRandomGenerator;

namespace RandomGenerator
{
// Creates the global generator seeded with the tick count.
void Init();
// A new generator owned by the caller, seeded with 0.
RandomGenMercenneTwister* Create();
void Done();
} // namespace RandomGenerator

// Over the global generator, which must exist.
int Random();
int Random(int n);
int Random(int min, int max);
void SetSeed(int seed);

} // namespace YOK
