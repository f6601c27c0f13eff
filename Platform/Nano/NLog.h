#pragma once

#include "NString.h"

#include <functional>

// Diagnostic messages of the program. They go to the standard error stream unless a handler takes them
// (tests install one to read what was logged).
class NLog
{
  public:
    using Handler = std::function<void(const NString& message)>;

    static void Write(const NString& message);

    // Replaces the handler; an empty handler restores the standard error stream.
    static void SetHandler(Handler handler);
};
