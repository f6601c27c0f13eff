#pragma once

// Test surface of the 2D graphics stand-in.
class CGTestControls
{
  public:
    // Objects of every kind made and not yet freed, so that tests can check that callers release what they own.
    static long GetLiveObjectCount();
};
