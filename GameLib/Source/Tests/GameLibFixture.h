#pragma once

#include "Registry/CVodirBrixRegistry.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "Testing/NTestFolder.h"

#include "Application/CVodirInfo.h"

#include <memory>

// Installs an information dictionary for the life of the object, then puts back the process's own.
class ScopedVodirInfo
{
  public:
    explicit ScopedVodirInfo(const NDictionary& info)
        : mPrevious(CVodirInfo::PeekInstance()), mInfo(std::make_unique<CVodirInfo>(info))
    {
        CVodirInfo::SetInstance(mInfo.get());
    }
    ~ScopedVodirInfo() { CVodirInfo::SetInstance(mPrevious); }
    ScopedVodirInfo(const ScopedVodirInfo&) = delete;
    ScopedVodirInfo& operator=(const ScopedVodirInfo&) = delete;

    // An information dictionary whose "InfoPlist" holds only the short version.
    static NDictionary WithVersion(const char* version)
    {
        NDictionary plist;
        plist.SetValue("VersionShort", NVariant(NString(version)));
        NDictionary info;
        info.SetValue("InfoPlist", NVariant(plist));
        return info;
    }

  private:
    CVodirInfo* mPrevious;
    std::unique_ptr<CVodirInfo> mInfo;
};

// A home folder with a fresh registry for one test.
class GameLibRegistryFixture : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        NFile bundle = Child("Bundle");
        bundle.GetChild("Info.json").SetData(Bytes(R"({"VodirRegistryPath":"Test/Registry.xml"})"));
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(Child("Home"));
        Brixwin::CloseBrixRegistry();
    }
    void TearDown() override
    {
        Brixwin::CloseBrixRegistry();
        NFileUtilities::SetHomeDirectory(NFile());
        NBundle::SetMainFolder(NFile());
        NTestFolder::TearDown();
    }
};
