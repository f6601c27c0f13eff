#pragma once

#include "NString.h"

#include <vector>

// The registry switches of the command line: "-setreg_" followed by key="...", name="...", value="..." and
// type="..." in any order.
class CVodirCmdLineArgsChecker
{
  public:
    // What a switch asks for; `valid` is false when it must write nothing.
    struct Request
    {
        bool valid = false;
        NString key;
        NString name;
        NString value;
        NString type; // "double", "integer", "string" or "data"
    };

    // Applies every "-setreg_" argument; true when at least one was applied.
    bool ApplyVodirArguments(const std::vector<NString>& args);
    // Applies one argument; anything but a "-setreg_" argument is left alone.
    void ApplyVodirCmdLineArg(const NString& arg);
    // The arguments that are not "-setreg_" switches, in their order.
    std::vector<NString> RemoveVodirArguments(const std::vector<NString>& args) const;

    // The write an argument asks for: the key resolved ("d3d", "ddraw", "app", else the text; without key=
    // the game's registry key name), the type found or guessed.
    static Request Parse(const NString& arg, const NString& defaultKey, const NString& appKey);
    // Decodes pairs of hexadecimal digits; false for an odd count, fewer than two digits or a non-digit.
    static bool DecodeHexData(const NString& text, std::vector<uint8_t>& bytes);
};
