#pragma once

#include "VFS/VFile.h"

#include <NFile.h>
#include <NString.h>

#include <cstdint>
#include <unordered_map>

class CVodirVFS;

namespace Brixwin
{
// Raises the open-file limit once per process; later calls do nothing.
void InitializeBrixFiles();

// Start-up once the VFS exists: the locations (and the provider through which the command line and the
// environment read them), the host folders beside the registry file ("VFS/Temp" emptied), and the main
// module, whose creation makes the install executable's folder the current directory.
void BrixInitialiseFilesystem(const std::unordered_map<NString, NString>& values, const CVodirVFS& vfs,
                              bool storage, bool workshop);

// Win32 attribute bits of a file, or INVALID_FILE_ATTRIBUTES when it does not exist.
uint32_t BrixGetFileAttributes(const VFile& file);
uint32_t BrixGetFileAttributes(const NFileStat& stat);
} // namespace Brixwin
