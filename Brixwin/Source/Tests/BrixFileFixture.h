/*
 * Gives each test a new folder under /tmp and points the home and application-support folders at
 * its Home child. It then builds a VFS whose config maps fixed C:\Vodir paths and C:\Gz onto the
 * Temp, User, App and Gz subfolders. SetUp ends with the current directory at C:\Vodir\Temp\, so
 * relative paths land in Temp. TearDown resets that directory, terminates the VFS, clears the home
 * folder and deletes the scratch folder. Host, Put and Contents reach the same files from the host
 * side, bypassing the VFS.
 */
#pragma once

// A virtual file system over a scratch folder, with the application's Windows locations mapped into it, for
// the tests of the file functions. Every file a test writes lands below that folder.

#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Files/CVodirFolders.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <NData.h>
#include <NFile.h>
#include <NFileUtilities.h>
#include <Testing/NTestGzip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class BrixFileFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the X's in place, so the pattern must be a writable string.
        std::string pattern = "/tmp/brixfiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mRoot = NFile(pattern.c_str());
        NFileUtilities::SetHomeDirectory(mRoot.GetChild("Home"));
        CVodirFolders::SetAppSupport(mRoot.GetChild("Home"));
        // Every mapping destination and Home are created before the VFS is built.
        for (const char* folder : {"Temp", "User", "App", "Gz", "Home"})
            ASSERT_EQ(NFile(mRoot.GetChild(folder)).CreateDirectory(), kNoErr);
        // The options entry with type gzip is attached to the Gz destination only.
        const std::string config = "<vfs version=\"1.0\">"
                                   "<file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/>"
                                   "<file src=\"C:\\Vodir\\Users\\Default\" dst=\"${Root}/User\"/>"
                                   "<file src=\"C:\\Vodir\\Program Files\\WinDeveloper\" dst=\"${Root}/App\"/>"
                                   "<file src=\"C:\\Gz\" dst=\"${Root}/Gz\"/>"
                                   "<options dst=\"${Root}/Gz\" type=\"gzip\"/>"
                                   "</vfs>";
        ASSERT_EQ(NFile(mRoot.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())), kNoErr);
        // ${Root} takes the scratch path; the other values name the virtual Windows folders.
        mBuilder.SetValue("${Root}", mRoot.GetPath());
        mBuilder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        mBuilder.SetValue("${BrixUserProfile}", "C:\\Vodir\\Users\\Default");
        mBuilder.SetValue("${BrixUserDataRoaming}", "C:\\Vodir\\Users\\Default\\AppData\\Roaming");
        mBuilder.SetValue("${BrixUserPictures}", "C:\\Vodir\\Users\\Default\\My Pictures");
        mBuilder.SetValue("${BrixAppInstall}", "C:\\Vodir\\Program Files\\WinDeveloper");
        mBuilder.SetValue("${BrixAppInstallExe}", "C:\\Vodir\\Program Files\\WinDeveloper\\WinApp.exe");
        ASSERT_EQ(mBuilder.Load(mRoot.GetChild("vfs-config.xml")), kNoErr);
        mVFS = CVodirVFS::Create(mBuilder);
        ASSERT_NE(mVFS, nullptr);
        // The drive locations are taken from the builder's resolved values together with the VFS.
        CBrixDriveLocations::InitLocationsFromVFS(mBuilder.GetBuiltValues(), *mVFS);
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");
    }

    void TearDown() override
    {
        CBrixDrive::ChangeDirectory("C:\\");
        CVodirVFS::Terminate(mVFS);
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(mRoot).Delete();
    }

    // A host file below the scratch folder, e.g. "Temp/a.txt" (the virtual "C:\\Vodir\\Temp\\a.txt").
    NFile Host(const char* path) const { return mRoot.GetChild(path); }
    void Put(const char* path, const std::string& text) const
    {
        ASSERT_EQ(NFile(Host(path)).SetData(NData(text.size(), text.data())), kNoErr);
    }
    // Reads the host file's bytes unchanged, without going through the VFS.
    std::string Contents(const char* path) const
    {
        const NData data = Host(path).GetData();
        return std::string(data.begin(), data.end());
    }

    NFile mRoot;
    CVodirVFSXMLBuilder mBuilder;
    CVodirVFS* mVFS = nullptr;
};
