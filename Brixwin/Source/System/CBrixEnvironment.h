#pragma once

#include <NData.h>
#include <NString.h>
#include <NStringEncoding.h>

// The emulation's environment block: variable names to values, names compared exactly.
class CBrixEnvironment
{
  public:
    static constexpr int kErrNotFound = -13;

    // Sets "APPDATA" and "USERPROFILE" to the roaming user data and user profile locations (empty while
    // those are not set up). 0.
    static int InitEnvironment();
    // Inserts or replaces. 0.
    static int SetEnvironment(const NString& name, const NString& value);
    // 0 when the variable exists; text (when not null) then receives the value in the encoding, terminated,
    // valid until the variable is set again. kErrNotFound, text untouched, when it does not.
    static int GetEnvironment(const NString& name, const void** text, NStringEncoding encoding);
    // The value itself; false when the variable does not exist.
    static bool GetValue(const NString& name, NString& value);
};
