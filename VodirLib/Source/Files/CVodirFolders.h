#pragma once

#include "NFile.h"
#include "NString.h"

// The folders the game shell chooses for the application.
class CVodirFolders
{
  public:
    static void SetAppSupport(const NFile& folder);
    // The folder, or its child `name` when one is given.
    static NFile GetAppSupport(const NString& name = NString());
    static NFile GetAppPictures();
};
