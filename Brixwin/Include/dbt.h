/*
 * Declares device-change event codes and the header that begins each broadcast record.
 */
#pragma once

// Device-change broadcasts.

#include "windef.h"

#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005

namespace Brixwin
{
struct DEV_BROADCAST_HDR
{
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
using PDEV_BROADCAST_HDR = DEV_BROADCAST_HDR*;
// Three four-byte DWORDs give 12.
static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
} // namespace Brixwin

using namespace Brixwin;
