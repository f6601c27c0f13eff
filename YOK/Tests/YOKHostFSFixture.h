#pragma once

// The scratch folder of YOKFileFixture with the engine's file system on the host file system, so engine paths
// such as "a.txt" land in <scratch>/Temp.

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsWinFS.h"
#include "YOKFileFixture.h"

#include <gtest/gtest.h>

class YOKHostFSFixture : public YOKFileFixture
{
  protected:
    void SetUp() override
    {
        YOKFileFixture::SetUp();
        YOK::RCPtr<YOK::IFileSystem> host;
        ASSERT_EQ(YOK::CreateWinFS(host), nullptr);
        YOK::FS::Init(host);
    }
    void TearDown() override
    {
        YOK::FS::Done();
        YOKFileFixture::TearDown();
    }
};
