#pragma once

#include "NFile.h"
#include "NString.h"

#include <mutex>
#include <vector>

// The process's launch arguments, the program first. They are read from the system at first use and can be
// replaced (by the start-up code, or by tests).
//
// Switches are matched by name without their leading dashes, so "-record", "--record" and "record" all
// name the switch "record"; a value follows an equals sign ("-record=/tmp/x.json").
class NCommandLine
{
  public:
    static NCommandLine* Get();

    std::vector<NString> GetArguments() const;
    void SetArguments(const std::vector<NString>& arguments);
    void SetArguments(int argc, const char* const* argv);

    // Whether a switch is present, with or without a value.
    bool HasArgument(const NString& name) const;

    // The value of a switch: the text after its equals sign; empty when absent or without value.
    NString GetFlagString(const NString& name) const;
    // The value as an integer (C prefixes allowed); `fallback` when absent or not a number.
    int64_t GetFlagInt64(const NString& name, int64_t fallback = 0) const;
    // The value as a file: a path that does not begin with a slash is relative to the current working
    // folder. An invalid file when absent or without value.
    NFile GetFlagFile(const NString& name) const;

  private:
    NCommandLine();

    // The argument of a switch, or null.
    const NString* FindArgument(const NString& name) const;

    mutable std::mutex mLock;
    std::vector<NString> mArguments;
};
