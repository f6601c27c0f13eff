// Disassembly of compiled prototypes, one text line per instruction, for checking compiler output.
#pragma once

#include <string>
#include <vector>

#include "lobject.h"

namespace vmtest
{

// "NAME A B C" with unused operands left out; RK constants as K(n); sBx as a signed offset.
// The word after a SETLIST with C = 0 is shown as "(batch n)".
std::vector<std::string> Disassemble(const Proto* p);
std::vector<std::string> Constants(const Proto* p);

} // namespace vmtest
