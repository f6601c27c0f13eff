#pragma once

#include "VFS/VFile.h"

#include <NString.h>

#include <string>

// One drive letter of the Windows path space, with its working directory, and the process's current drive.
// Drives are made on first use and live until process exit. Not locked: callers order changes of the current
// directory themselves.
class CBrixDrive
{
  public:
    virtual ~CBrixDrive() = default;

    // The drive of a letter, made on first use; null for a character that is not a letter.
    static CBrixDrive* GetDrive(char letter);
    static CBrixDrive* GetCurrentDrive();

    // "C:", "c:\\x", "C:/x" (a letter, a colon, then nothing or a separator, no further colon).
    static bool IsAbsolute(const std::string& path, bool withDrive);
    // Drive-absolute or rooted.
    static bool IsAbsolute(const std::string& path);
    // Rooted paths land on drive C; relative ones below the current drive's working directory. Nothing is
    // folded.
    static std::string MakeAbsolute(const std::string& path);
    // The file a Windows path names; an empty file when there is no VFS, the path is empty, or its ".."
    // parts would climb above the drive.
    static VFile TranslateToFile(const std::string& path);
    // Selects a drive and working directory; never fails and tests nothing.
    static bool ChangeDirectory(const std::string& path);
    // The current drive's volume form, "C:\\" followed by the working directory.
    static std::string GetCurrentDir();

    char GetLetter() const { return mLetter; }
    void SetWorkingDirectory(const std::string& dir);
    const std::string& GetWDwithVolume();

  private:
    explicit CBrixDrive(char letter) : mLetter(letter) {}

    char mLetter;
    std::string mWorkingDir = "\\";
    std::string mWDwithVolume;
};
