#include "zekRandom.h"

#include "crRandom.h"
#include "crSync.h"
#include "zekGameSession.h"

#include <cstdint>

namespace ZEK
{

namespace
{

// The raw draw mapped into [a, b). The one draw that stays negative (0x80000000) is taken as its unsigned
// value so the result never falls below a; every other draw maps as before.
int RandomRange(YOK::RandomGenMercenneTwister& generator, int a, int b)
{
    if (a >= b)
        return a;
    const int64_t span = int64_t(b) - int64_t(a);
    const int raw = generator.Get();
    const int64_t draw = raw < 0 ? int64_t(uint32_t(raw)) : int64_t(raw);
    return int(int64_t(a) + draw % span);
}

YOK::CCriticalSection& AsyncLock()
{
    static YOK::CCriticalSection lock;
    return lock;
}

YOK::RandomGenMercenneTwister& SessionGenerator()
{
    return g_pGameSession->GetRandomGenerator();
}

} // namespace

int SyncRandom(int n)
{
    return n <= 0 ? 0 : RandomRange(SessionGenerator(), 0, n);
}

int SyncRandom(int a, int b)
{
    return RandomRange(SessionGenerator(), a, b);
}

void SyncSetSeed(int seed)
{
    SessionGenerator().SetSeed(seed);
}

int AsyncRandom()
{
    YOK::CCriticalSectionGuard guard(AsyncLock());
    const int raw = YOK::g_pAsyncRandomGenerator->Get();
    return raw < 0 ? 0 : raw; // the one draw that stays negative
}

int AsyncRandom(int n)
{
    if (n <= 0)
        return 0;
    YOK::CCriticalSectionGuard guard(AsyncLock());
    return RandomRange(*YOK::g_pAsyncRandomGenerator, 0, n);
}

int AsyncRandom(int a, int b)
{
    if (a >= b)
        return a;
    YOK::CCriticalSectionGuard guard(AsyncLock());
    return RandomRange(*YOK::g_pAsyncRandomGenerator, a, b);
}

void AsyncSetSeed(int seed)
{
    YOK::CCriticalSectionGuard guard(AsyncLock());
    YOK::g_pAsyncRandomGenerator->SetSeed(seed);
}

} // namespace ZEK
