#pragma once

#include "NBundle.h"
#include "NDictionary.h"
#include "NFile.h"
#include "NString.h"

// One application bundle.
class CVodirBundle
{
  public:
    // The bundle at `folder`; an invalid file means the main bundle.
    explicit CVodirBundle(const NFile& folder);
    virtual ~CVodirBundle() = default;

    static NFile GetAppBundle();

    NFile GetResources() const;
    NFile GetExecutable(const NString& name) const;
    NDictionary GetInfoDictionary(const NString& localisation) const;
    // The resources folder, the sub-folder when named, then the child `name` (which need not exist).
    NFile GetResource(const NString& name, const NString& subFolder) const;
    NString GetInfoString(const NString& key) const;

  private:
    NBundle mBundle;
};
