#pragma once

#include "NFile.h"

// The framework's log: the folder its files are written to.
class CVodirLog
{
  public:
    // The folder set by start-up, else "Logs" in the temporary folder.
    static NFile GetFileLogDir();
    static void SetFileLogDir(const NFile& folder);
};
