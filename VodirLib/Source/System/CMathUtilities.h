#pragma once

class CMathUtilities
{
  public:
    // (a * b + c / 2) / c in 64 bits, truncated toward zero and then to 32 bits; 0 for a divisor of 0.
    static int MulDiv(int a, int b, int c);
};
