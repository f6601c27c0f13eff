#pragma once

#include <functional>

// The clock of the on-screen tools (debug GUI, profiler, overlays): the kit's time in seconds, unless a test
// set one of its own.
class Vodir3DToolClock
{
  public:
    static double Now();
    // An empty function restores the kit's clock.
    static void SetForTesting(std::function<double()> clock);
};
