/*
 * Gives each test a fresh scratch folder with Temp, User and Home subfolders, writes a VFS config
 * that maps the emulated C:\Vodir\Temp and default user profile onto them, and makes Temp the
 * emulated current directory. SetUp must run before Host, Put or Contents are used. TearDown
 * reverses it in order: current directory back to C:\, VFS terminated, home directory cleared,
 * scratch folder deleted.
 */
#pragma once

// The emulation's file system over a scratch folder: "C:\Vodir\Temp" (the current directory) is the host
// folder <scratch>/Temp, the user profile <scratch>/User. Every file a test writes lands below the scratch
// folder, which is removed afterwards.

#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <NData.h>
#include <NFile.h>
#include <NFileUtilities.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class YOKFileFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/yokfiles-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mRoot = NFile(pattern.c_str());
        NFileUtilities::SetHomeDirectory(mRoot.GetChild("Home"));
        for (const char* folder : {"Temp", "User", "Home"})
            ASSERT_EQ(NFile(mRoot.GetChild(folder)).CreateDirectory(), kNoErr);
        // The dst paths use ${Root}, which is given the scratch path below before the builder
        // loads this file.
        const std::string config = "<vfs version=\"1.0\">"
                                   "<file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/>"
                                   "<file src=\"C:\\Vodir\\Users\\Default\" dst=\"${Root}/User\"/>"
                                   "</vfs>";
        ASSERT_EQ(NFile(mRoot.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())), kNoErr);
        mBuilder.SetValue("${Root}", mRoot.GetPath());
        mBuilder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        mBuilder.SetValue("${BrixUserProfile}", "C:\\Vodir\\Users\\Default");
        mBuilder.SetValue("${BrixUserDataRoaming}", "C:\\Vodir\\Users\\Default\\AppData\\Roaming");
        mBuilder.SetValue("${BrixUserPictures}", "C:\\Vodir\\Users\\Default\\My Pictures");
        ASSERT_EQ(mBuilder.Load(mRoot.GetChild("vfs-config.xml")), kNoErr);
        mVFS = CVodirVFS::Create(mBuilder);
        ASSERT_NE(mVFS, nullptr);
        // The locations come from the builder's values, so this needs the values set above and a
        // successful Load.
        CBrixDriveLocations::InitLocationsFromVFS(mBuilder.GetBuiltValues(), *mVFS);
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");
    }

    void TearDown() override
    {
        // The current directory leaves the scratch folder before the VFS ends and the folder is
        // deleted.
        CBrixDrive::ChangeDirectory("C:\\");
        CVodirVFS::Terminate(mVFS);
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(mRoot).Delete();
    }

    // A host file below the scratch folder: "Temp/a.txt" is the engine's "a.txt" and "C:\Vodir\Temp\a.txt".
    NFile Host(const std::string& path) const { return mRoot.GetChild(path.c_str()); }
    // An ASSERT inside a helper returns only from the helper, so a failed write fails the test,
    // naming the path, but the caller keeps running.
    void Put(const std::string& path, const std::string& text) const
    {
        ASSERT_EQ(NFile(Host(path)).SetData(NData(text.size(), text.data())), kNoErr) << path;
    }
    std::string Contents(const std::string& path) const
    {
        const NData data = Host(path).GetData();
        return std::string(data.begin(), data.end());
    }

    NFile mRoot;
    CVodirVFSXMLBuilder mBuilder;
    CVodirVFS* mVFS = nullptr;
};
