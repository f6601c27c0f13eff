// Fixture for script tests that touch files: the script state of ScriptTest over an engine file system whose
// root is the host file system on a scratch virtual drive ("C:\Vodir\Temp", the current directory, is the host
// folder <scratch>/Temp). Everything a test writes lands below the scratch folder, which is removed afterwards.
#pragma once

#include "zekScriptFixture.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsWinFS.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <NData.h>
#include <NFile.h>
#include <NFileUtilities.h>

#include <cstdlib>
#include <string>

namespace zektest
{

class ScriptFileTest : public ScriptTest
{
  protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zekfiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = NFile(pattern.c_str());
        NFileUtilities::SetHomeDirectory(m_root.GetChild("Home"));
        for (const char* folder : {"Temp", "Home"})
            ASSERT_EQ(NFile(m_root.GetChild(folder)).CreateDirectory(), kNoErr);
        const std::string config = "<vfs version=\"1.0\">"
                                   "<file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/>"
                                   "</vfs>";
        ASSERT_EQ(NFile(m_root.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())), kNoErr);
        m_builder.SetValue("${Root}", m_root.GetPath());
        m_builder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        ASSERT_EQ(m_builder.Load(m_root.GetChild("vfs-config.xml")), kNoErr);
        m_vfs = CVodirVFS::Create(m_builder);
        ASSERT_NE(m_vfs, nullptr);
        CBrixDriveLocations::InitLocationsFromVFS(m_builder.GetBuiltValues(), *m_vfs);
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");
        YOK::RCPtr<YOK::IFileSystem> host;
        ASSERT_EQ(YOK::CreateWinFS(host), nullptr);
        YOK::FS::Init(host);
        ScriptTest::SetUp();
    }

    void TearDown() override
    {
        ScriptTest::TearDown();
        YOK::FS::Done();
        CBrixDrive::ChangeDirectory("C:\\");
        CVodirVFS::Terminate(m_vfs);
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(m_root).Delete();
    }

    // An engine file "a/b.txt" is the host file <scratch>/Temp/a/b.txt.
    void Put(const std::string& path, const std::string& text) const
    {
        NFile file(m_root.GetChild(("Temp/" + path).c_str()));
        ASSERT_EQ(file.SetData(NData(text.size(), text.data())), kNoErr) << path;
    }
    std::string Contents(const std::string& path) const
    {
        const NData data = m_root.GetChild(("Temp/" + path).c_str()).GetData();
        return std::string(data.begin(), data.end());
    }

    NFile m_root;
    CVodirVFSXMLBuilder m_builder;
    CVodirVFS* m_vfs = nullptr;
};

} // namespace zektest
