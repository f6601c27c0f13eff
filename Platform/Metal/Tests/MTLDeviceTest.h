#pragma once

#include "MTLTestControls.h"
#include "Metal.h"

#include <gtest/gtest.h>

// A fresh stand-in device with empty command log and validation messages, and a queue on it.
class MTLDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MTLTestControls::Reset();
        device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
        MTLTestControls::TakeCommandLog(device);
        MTLTestControls::TakeValidationMessages(device);
        queue = MTLStrong<MTLCommandQueue>::Adopt(device->newCommandQueue());
    }
    void TearDown() override { MTLTestControls::WaitUntilGPUIdle(); }

    MTLAutoreleasePool pool;
    MTLStrong<MTLDevice> device;
    MTLStrong<MTLCommandQueue> queue;
};
