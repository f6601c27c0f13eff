#pragma once

// Names of Direct3D result codes.

#include <windows.h>

// The name of a result code; the text lives until the next call.
const char* WINAPI DXGetErrorString9A(HRESULT hr);
