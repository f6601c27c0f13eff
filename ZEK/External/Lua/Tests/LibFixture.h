// Fixture for the standard libraries: a state over the counting allocator with all libraries open,
// scripts run as chunk "=test", and the libraries' host hooks redirected into memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ScriptFixture.h"
#include "VmFixture.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace vmtest
{

// What the host hooks see and give while a LibTest runs.
struct HostCapture
{
    std::string out;                        // standard output
    std::string err;                        // standard error
    std::vector<std::string> input;         // lines standard input delivers, in order
    std::map<std::string, std::string> env; // environment variables
    std::vector<std::string> files;         // files that open for reading
    std::vector<std::string> probed;        // every file the libraries tried to open
};

extern HostCapture g_host;

// One script and the Run() text it must give.
struct ScriptCase
{
    const char* source;
    const char* expected;
};

class LibTest : public VmTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs source as chunk "=test"; the results joined by "|", or "error: " and the error value's text.
    std::string Run(const std::string& source);

    // Runs each case and compares its Run() text.
    template <size_t N> void RunCases(const ScriptCase (&cases)[N])
    {
        for (const ScriptCase& c : cases)
            EXPECT_EQ(Run(c.source), c.expected) << c.source;
    }
};

} // namespace vmtest
