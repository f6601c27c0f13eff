#pragma once

#include <windows.h>

#include <string>

// Names of texture operations, compare functions and texture arguments for the fixed-function logs.
const char* TvnD3DTEXTUREOPtoString(DWORD op);
const char* TvnD3DCMPFUNCtoString(DWORD func);
std::string TvnD3DTAtoString(DWORD arg, int index);
