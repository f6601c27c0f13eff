/*
 * Gives each remote-resource test its own support folder and on-demand store folder inside the
 * test's folder. It also loads the feature's strings into the process-wide string table and offers
 * helpers that write small zip archives and read the current log. SetUp points the store at
 * Child("ODR"), the same folder where PutOnDevice writes its archives. TearDown resets the store
 * and clears the support folder, so the next test starts with nothing in them.
 */
#pragma once

// Fixtures of the remote-resource tests: a support folder per test, the feature's strings, small zip
// archives and a log reader.

#include "RemoteResources/CVodirRemoteResource.h"
#include "RemoteResources/CVodirRemoteResourceLog.h"
#include "Strings/CVodirStrings.h"
#include "Testing/NTestFolder.h"

#include "Files/CVodirFolders.h"
#include "NBundle.h"
#include "ODResourceStore.h"

#include <minizip/zip.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Loads the feature's texts into the process's strings once ("rr" is a language no other test uses).
inline void RemoteResourceTestLoadStrings()
{
    // This static lives for the whole process, so the temporary bundle is built once and every
    // later fixture returns at once.
    static bool sLoaded = false;
    if (sLoaded)
        return;
    // The flag is set before any work, so if mkdtemp fails no later test tries again; those tests
    // then run without the feature's texts.
    sLoaded = true;
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable buffer; data() on a
    // non-const std::string gives one.
    std::string pattern = "/tmp/vodirlib-rrstrings-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    NFile bundle(pattern.c_str());
    const char* const text =
        "\"RemoteResources.Downloading\" = \"Downloading\";\n"
        "\"RemoteResources.DownloadingResource\" = \"Downloading #{resource_name}\";\n"
        "\"RemoteResources.Processing\" = \"Processing\";\n"
        "\"RemoteResources.ConnectingToiTunesStore\" = \"Connecting to the store\";\n"
        "\"RemoteResources.Installing\" = \"Installing\";\n"
        "\"Startup.DownloadPercentComplete\" = \"#{percent_complete}% (#{bytes_complete} of #{bytes_total}) "
        "#{time_remaining}\";\n"
        "\"Startup.Bytes\" = \"#{bytes} B\";\n"
        "\"Startup.KiloBytes\" = \"#{kilobytes} KB\";\n"
        "\"Startup.MegaBytes\" = \"#{megabytes} MB\";\n"
        "\"Startup.GigaBytes\" = \"#{gigabytes} GB\";\n"
        "\"GenericUI.DecimalSeparator\" = \",\";\n"
        "\"GenericUI.Cancel\" = \"Cancel\";\n"
        "\"GenericUI.Retry\" = \"Retry\";\n"
        "\"Startup.OK\" = \"OK\";\n"
        "\"Startup.Download\" = \"Download\";\n"
        "\"Startup.Cancel\" = \"Not now\";\n"
        "\"RemoteResources.Update\" = \"Update\";\n"
        "\"RemoteResources.DownloadsAvailable\" = \"New content\";\n"
        "\"RemoteResources.UpdatesAvailable\" = \"Updates\";\n"
        "\"RemoteResources.DownloadComplete\" = \"Download complete\";\n"
        "\"RemoteResources.DownloadFailed\" = \"Download failed\";\n"
        "\"RemoteResources.NotEnoughFreeSpace\" = \"Need #{required_space}\";\n"
        "\"RemoteResources.FreeSpaceRequired\" = \"Free up #{required_space}\";\n"
        "\"RemoteResources.NoInternetConnection\" = \"Offline\";\n"
        "\"RemoteResources.CheckInternetConnection\" = \"Check the connection\";\n"
        "\"RemoteResources.NoWiFiConnection\" = \"No Wi-Fi\";\n"
        "\"RemoteResources.Error\" = \"Error\";\n"
        "\"RemoteResources.ErrorDiskFull\" = \"Disk full\";\n"
        "\"RemoteResources.ErrorDownloadCorrupt\" = \"Corrupt\";\n"
        "\"Vodir.VodirKDRDataURL\" = \"#{rr_test_base}\";\n";
    // The strings file goes under rr.lproj in the temporary bundle, so SetLanguage("rr") below can
    // find it through the main folder.
    NFile folder = bundle.GetChild("rr.lproj");
    folder.CreateDirectory();
    folder.GetChild("Localizable.strings").SetData(NData(std::strlen(text), text));
    // The main folder points at the bundle only while SetLanguage runs and is cleared right after,
    // so no other test sees it; the bundle is then deleted, so the texts must already be held in
    // memory.
    NBundle::SetMainFolder(bundle);
    CVodirStrings::Get().SetLanguage("rr");
    NBundle::SetMainFolder(NFile());
    bundle.Delete();
}

// Writes a zip archive of (name, content) entries; a name ending in '/' is a folder.
inline bool RemoteResourceTestWriteZip(const NFile& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The parent may not exist yet, as with ODR/<tag>/ in PutOnDevice, so it is created before the
    // zip is opened.
    NFile(file.GetParent()).CreateDirectory();
    zipFile zip = zipOpen64(file.GetPathUTF8().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const auto& [name, content] : entries)
    {
        // Zero-initialised, so every entry gets an all-zero date and no attributes.
        zip_fileinfo info{};
        // The && chain stops making zip calls after the first failure, but the loop still runs
        // through every entry; each entry is deflated at the default level.
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        // Empty content, as in a folder entry, skips the write, but the entry is still opened and
        // closed.
        ok = ok && (content.empty() ||
                    zipWriteInFileInZip(zip, content.data(), unsigned(content.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose runs even after a failed entry, so the handle is always released; the result is
    // true only if the close and every entry succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A support folder and an on-demand store folder inside the test's folder.
class RemoteResourceTestFolder : public NTestFolder
{
  protected:
    // The store is reset before its folder is set, so no tag state carries over from an earlier
    // test.
    void SetUp() override
    {
        NTestFolder::SetUp();
        RemoteResourceTestLoadStrings();
        CVodirFolders::SetAppSupport(Child("Support"));
        ODResourceStore::Reset();
        ODResourceStore::SetFolder(Child("ODR"));
    }
    // Undoes SetUp in reverse order, so the process-wide store and support folder no longer point
    // into a folder that is about to be removed.
    void TearDown() override
    {
        ODResourceStore::Reset();
        CVodirFolders::SetAppSupport(NFile());
        NTestFolder::TearDown();
    }

    // Places an archive in the on-demand store under the tag and marks it on the device.
    void PutOnDevice(const NString& tag, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The archive goes to ODR/<tag>/<tag>.zip. If the write fails, ASSERT_TRUE returns from
        // this helper only, so the tag is never marked and the calling test goes on.
        ASSERT_TRUE(RemoteResourceTestWriteZip(Child("ODR").GetChild(tag).GetChild(tag + ".zip"), entries));
        ODResourceStore::SetTag(tag, ODTagState::OnDevice);
    }

    // Everything this run's log holds in the test's support folder.
    static std::string LogText()
    {
        // An empty file name means no log was opened this run, so an empty text is returned
        // instead of reading a path.
        const NString name = CVodirRemoteResourceLog::Get().GetFileName();
        if (name.IsEmpty())
            return std::string();
        return Text(CVodirRemoteResource::GetLogsDirectory().GetChild(name).GetData());
    }
};
