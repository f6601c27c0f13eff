#pragma once

// The hardware keyboard's modifier state. No modifier reaches the framework on this platform yet.
class CVodirKeyboard
{
  public:
    static bool IsControlDown() { return false; }
};
