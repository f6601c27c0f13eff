#pragma once

// Synchronous random numbers come from the session's generator and replay from a save; asynchronous ones come
// from the engine-wide generator, are never saved and may be drawn from any thread.

namespace ZEK
{

// [0, n) from the session's generator; 0 when n <= 0.
int SyncRandom(int n);
// [a, b); a when a >= b.
int SyncRandom(int a, int b);
void SyncSetSeed(int seed);

// The engine-wide generator's next non-negative number.
int AsyncRandom();
int AsyncRandom(int n);
int AsyncRandom(int a, int b);
void AsyncSetSeed(int seed);

} // namespace ZEK
