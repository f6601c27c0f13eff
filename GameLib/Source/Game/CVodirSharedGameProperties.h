#pragma once

// Properties shared by the games of a package. Least form: nothing is shared yet, so reading finds nothing.
class CVodirSharedGameProperties
{
  public:
    static void Read() {}
    static void Write() {}
};
