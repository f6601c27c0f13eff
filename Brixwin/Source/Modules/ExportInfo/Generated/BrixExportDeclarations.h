#pragma once

// Every header that declares a function of the emulated DLLs' export tables.

#include <windows.h>

#include <brixwin_locale.h>
#include <brixwin_malloc.h>
#include <brixwin_stdio.h>
#include <brixwin_stdlib.h>
#include <d3dkmthk.h>
#include <dbghelp.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wininet.h>
#include <imm.h>
#include <commctrl.h>
#include <wincodec.h>
