#pragma once

#include "Registry/CVodirBrixRegistry.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "Testing/NTestFolder.h"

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
