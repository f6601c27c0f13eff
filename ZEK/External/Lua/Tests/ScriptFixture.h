// Fixture for running scripts through the API, with a few test-only host functions standing in for the
// base and coroutine libraries: print, error, pcall, type, tostring, setmetatable, getmetatable, and
// cocreate / coresume / coyield / costatus.
#pragma once

#include <string>

#include "VmFixture.h"
#include "lauxlib.h"
#include "lua.h"

namespace vmtest
{

// Registers the test-only host functions in the globals of L; print appends to *out.
void OpenTestFunctions(lua_State* L, std::string* out);

// Text of the value at idx: nil, true, false, the number, the string as it stands, or the type name.
std::string ValueText(lua_State* L, int idx);

class ScriptTest : public VmTest
{
  protected:
    void SetUp() override;

    // Loads and runs source (chunk "=test") with the numbers as arguments. On success the results
    // joined by spaces; on failure "error: " and the message (or the error value's text).
    std::string Run(const std::string& source, std::initializer_list<lua_Number> args = {});

    std::string printed; // everything print wrote, one line per call
};

} // namespace vmtest
