#pragma once

// The emulation's Windows headers: include this as code written for Windows does.

#include "windef.h"
#include "winerror.h"
#include "winnt.h"
#include "winbase.h"
#include "heapapi.h"
#include "memoryapi.h"
#include "libloaderapi.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"
#include "wingdi.h"
#include "mmsystem.h"
#include "guiddef.h"
#include "processenv.h"
#include "sysinfoapi.h"
#include "stringapiset.h"
#include "fileapi.h"
#include "winver.h"
#include "namedpipeapi.h"
