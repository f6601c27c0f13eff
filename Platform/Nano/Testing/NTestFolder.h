/*
 * Gives each test of a derived fixture its own empty folder: SetUp makes a uniquely named folder
 * under /tmp with mkdtemp, TearDown deletes it, and Child, Bytes and Text let tests build files
 * and compare their contents as strings.
 */
#pragma once

#include "NData.h"
#include "NFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// A test fixture with a fresh folder under /tmp for one test, deleted afterwards.
class NTestFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/vodir-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = NFile(pattern.c_str());
    }
    void TearDown() override
    {
        if (mFolder.IsValid())
            NFile(mFolder).Delete();
    }

    NFile Child(const char* name) const { return mFolder.GetChild(name); }
    static NData Bytes(const std::string& text) { return NData(text.size(), text.data()); }
    static std::string Text(const NData& data) { return std::string(data.begin(), data.end()); }

    NFile mFolder;
};
