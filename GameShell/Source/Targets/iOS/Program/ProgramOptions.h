#pragma once

// The program's own command-line options. Options start with "--"; single-dash switches ("-setreg_Name=value",
// "-useapi metal") belong to the game shell and pass through unread.

#include <string>
#include <vector>

struct ProgramOptions
{
    enum class Action
    {
        Run,     // play
        Help,    // print the usage text, exit 0
        Version, // print the version, exit 0
        Error,   // print the error, exit 2
    };

    Action action = Action::Run;
    std::string error;  // Action::Error: what was wrong, naming the option
    std::string world;  // --world: the data folder to play; empty: the data-root search
    int frames = 0;     // --frames: scene frames to play before the scripts quit; 0: no limit
    int seconds = 0;    // --seconds: seconds to play before the scripts quit; 0: no limit
    std::vector<std::string> passOn; // argv[0] and the shell's switches, in order

    static ProgramOptions Parse(int argc, const char* const* argv);
    static std::string Usage(const std::string& program);
};
