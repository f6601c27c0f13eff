#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Crash reports of earlier runs: at start-up Init saves a pending report as a file, records an analytics
// event about it, sends it (after asking, when the flags say so) and switches crash catching on.
class CCrashReporter
{
  public:
    enum InitFlags : uint32_t
    {
        kInitPlugIn = 1,           // the program runs as a plug-in
        kInitSendWithoutAsking = 2,
        kInitShowDialog = 4,       // send when the player agrees
        kInitDialogMandatory = 8,  // no reject button; always send
    };

    // One GPU of the machine description.
    struct GPU
    {
        NString model;
        NString device;
        uint32_t videoMemoryMB = 0;
        NString apiVersion;
        bool current = false;
    };
    using GPUListProvider = std::function<std::vector<GPU>()>;

    static CCrashReporter* GetCrashReporter();

    void Init(const NFile& crashFolder, const NString& baseAddress, uint32_t flags, const NString& header,
              const NString& installId);
    // True at once when no address is set; otherwise whether the service took the report.
    bool SubmitCrashReport(const NString& report, const NString& description, const NString& userId,
                           const NString& contact, const NString& installId);

    void AddEmailAttachmentToReport(const NFile& file);
    // The attachment list: one path a line, the home folder written as "$IOS_HOME_DIR".
    void SaveAttachmentFilePaths(const std::vector<NString>& paths);
    std::vector<NString> LoadAttachmentFilePaths();
    std::vector<NFile> LoadAttachmentFiles();
    void PurgeAttachmentFilePaths();

    static NString CreateMachineDescription();
    // The 3D layer names the GPUs at start; with no provider the description has no GPU blocks.
    static void SetGPUListProvider(GPUListProvider provider);

    // The crash file Init wrote last (invalid when none).
    NFile GetLastCrashFile() const;

  private:
    NFile GetAttachmentListFile() const;

    mutable std::mutex mLock;
    NFile mCrashFolder;
    NString mBaseAddress;
    std::vector<NFile> mEmailAttachments;
    NFile mLastCrashFile;
};
