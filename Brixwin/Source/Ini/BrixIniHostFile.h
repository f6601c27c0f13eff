#pragma once

#include <NFile.h>
#include <NString.h>

namespace Brixwin
{
// The host file an INI file's Windows path names, through the emulation's drives; empty when there is none.
NFile GetBrixIniHostFile(const NString& path);
} // namespace Brixwin
