#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// The documents that ship with the game (read-me, FAQ, manual): keeps a per-language copy of each in the
// game's preferences, refreshed when the shipped document carries a newer "<!-- REV n" mark, and opens a
// document as a local file or as a page of the support site. One per process; not thread-safe.
class CVodirDocumentationManager
{
  public:
    // The support site and its test variant (build settings).
    static constexpr const char* kSupportURL = "https://support.vodir.invalid/";
    static constexpr const char* kTestSupportURL = "https://support-test.vodir.invalid/";
    // How much of a document the revision mark is looked for in.
    static constexpr uint64_t kRevisionScanBytes = 1024;

    static CVodirDocumentationManager* Get();
    static void Terminate();

    virtual ~CVodirDocumentationManager() = default;
    CVodirDocumentationManager(const CVodirDocumentationManager&) = delete;
    CVodirDocumentationManager& operator=(const CVodirDocumentationManager&) = delete;

    virtual bool OpenDocumentationFileByName(const NString& name, const NString& section);
    virtual void OpenDocumentationFileByIndex(int index, const NString& section);
    virtual int GetDocumentationIndexByName(const NString& name);
    // An index outside the list gives an empty file reference.
    virtual NFile GetDocumentationFileByIndex(int index);
    virtual bool GetDocumentationIsRemoteByFile(NFile file);
    virtual NString GetRemoteDocumentationUrlByFile(NFile file);

    const std::vector<NFile>& GetDocumentFiles();
    static const std::vector<NString>& GetDocumentationListFromPlist();
    // The number after "<!-- REV " within the file's first 1024 bytes; 0 when absent or not a file.
    static uint32_t GetDocumentRevision(const NFile& file);
    // The same over bytes in memory (only the first 1024 are looked at).
    static uint32_t GetDocumentRevision(const void* data, size_t size);
    NString GetDocumentationURL(const NString& name) const;

    // The folder that holds the local copies of the game's language.
    static NFile GetLocalCopyFolder(bool create);
    static NString GetBaseSupportURL();
    // Forgets the manager and the process-wide document list (tests).
    static void ResetForTesting();

  protected:
    CVodirDocumentationManager() = default;

  private:
    std::vector<NFile> mFiles;
    bool mUseRemoteDocs = false;
};
