/*
 * Parses the program's command line in one pass and builds its usage text. Arguments not starting
 * with "--" are collected in passOn in their original order, after argv[0], for the game shell.
 * Each "--" option takes its value either after '=' or from the next argument. The first invalid
 * option stops parsing and returns the options with Action::Error and a message naming it.
 */
#include "ProgramOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{
// A whole positive number below INT_MAX; 0 when the text is anything else.
int PositiveNumber(const std::string& text)
{
    // The nine-digit limit keeps the value below one billion, so atoi cannot overflow. "+5", "-5",
    // "1e3" and " 5" are all rejected, and "0" returns 0, which callers treat as invalid.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(text.c_str());
}
} // namespace

ProgramOptions ProgramOptions::Parse(int argc, const char* const* argv)
{
    ProgramOptions options;
    // argv[0] goes first in passOn, so the shell's argument list keeps a program name.
    if (argc > 0 && argv[0] != nullptr)
        options.passOn.emplace_back(argv[0]);
    // Returns a copy of the options, now marked as an error, so each caller can simply return
    // fail(...).
    auto fail = [&options](std::string error) {
        options.action = Action::Error;
        options.error = std::move(error);
        return options;
    };
    for (int i = 1; i < argc; ++i)
    {
        // A null entry becomes an empty string, which does not start with "--" and is passed on.
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        // Single-dash switches, a lone "-" and plain words all go to the shell unread.
        if (arg.rfind("--", 0) != 0)
        {
            options.passOn.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // For example, "--frames=300" splits into name "--frames" and value "300". "--world="
        // gives an empty value that still counts as present.
        if (const size_t equals = arg.find('='); equals != std::string::npos)
        {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Takes the next argument as the value and advances i past it, even when that argument
        // itself starts with "--".
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return false;
            value = argv[++i];
            return true;
        };
        // "--help=x" and "--version=x" fall through to the unknown-option error.
        if (name == "--help" && !hasValue)
            options.action = Action::Help;
        else if (name == "--version" && !hasValue)
        {
            // Help wins whatever the order, but a later error still replaces both.
            if (options.action != Action::Help)
                options.action = Action::Version;
        }
        else if (name == "--world")
        {
            if (!takeValue() || value.empty())
                return fail("option '--world' needs a folder");
            options.world = value;
        }
        else if (name == "--frames" || name == "--seconds")
        {
            if (!takeValue())
                return fail("option '" + name + "' needs a number");
            // Covers both "--frames 0" and "--frames abc". When an option is repeated, the last
            // valid value wins.
            const int number = PositiveNumber(value);
            if (number <= 0)
                return fail("option '" + name + "' needs a whole number above 0, not '" + value + "'");
            (name == "--frames" ? options.frames : options.seconds) = number;
        }
        else
            return fail("unknown option '" + arg + "'");
    }
    return options;
}

std::string ProgramOptions::Usage(const std::string& program)
{
    // The program name appears in both usage lines.
    return "Usage: " + program + " [--world DIR] [--frames N] [--seconds S]\n"
           "       " + program + " --help | --version\n"
           "\n"
           "Starts the game headless: the game shell boots, the engine runs the data folder's start-up\n"
           "scripts, and the game plays until the scripts quit, the window closes, or SIGINT/SIGTERM\n"
           "(which quit as Alt+F4 does; a second signal ends the program at once).\n"
           "\n"
           "Options:\n"
           "  --world DIR   play the data folder DIR instead of searching for one\n"
           "  --frames N    the scripts quit after N scene frames (engine variable vodir.RunFrames)\n"
           "  --seconds S   the scripts quit after S seconds of play (engine variable vodir.RunSeconds)\n"
           "  --help        print this text and exit\n"
           "  --version     print the version and exit\n"
           "Switches with one dash (-setreg_Name=value, -useapi NAME) go to the game shell.\n"
           "\n"
           "Data folder: without --world, the first of these folders that exists is played:\n"
           "  1. Documents/Data (or Documents/Marendo3Data), Documents being ~/.local/share/vodir/Documents;\n"
           "     a Data.zip there is unpacked first\n"
           "  2. Data beside the program\n"
           "  3. $VODIR_RUNTIME_DATA_FOLDER/Marendo3Data, then /VODIR_RUNTIME_DATA_FOLDER/Marendo3Data\n"
           "File and folder names in the data folder are lower-case: the engine's \"Data/ZEK/Global/autorun.lua\"\n"
           "is the file data/zek/global/autorun.lua. The engine writes its log, saves and screenshots below\n"
           "~/.local/share/vodir.\n";
}
