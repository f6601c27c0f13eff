/*
 * Keeps one drive object per upper-case letter and a pointer to the current drive, which defaults
 * to C. Drives are made lazily and owned by a function-local vector, so they live until exit. The
 * path helpers sort a path into drive-absolute, rooted or relative. MakeAbsolute prefixes the path
 * with a drive or with the current working directory, and TranslateToFile hands the result to the
 * VFS. ChangeDirectory updates one drive's working directory and makes that drive current. Each
 * drive caches its "X:\dir\" form until its directory changes.
 */
#include "Files/CBrixDrive.h"

#include "VFS/CVodirVFS.h"

#include <cctype>
#include <memory>
#include <vector>

namespace
{
// A function-local static, so the vector exists before any first caller. The unique_ptrs keep each
// drive at a fixed address while the vector grows, so pointers handed out earlier stay valid.
std::vector<std::unique_ptr<CBrixDrive>>& AllDrives()
{
    static std::vector<std::unique_ptr<CBrixDrive>> sAllDrives;
    return sAllDrives;
}

CBrixDrive* sCurrentDrive = nullptr;

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
} // namespace

CBrixDrive* CBrixDrive::GetDrive(char letter)
{
    if (!IsLetter(letter))
        return nullptr;
    // Letters are stored upper-case, so 'c' and 'C' find the same drive.
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& drive : AllDrives())
        if (drive->mLetter == letter)
            return drive.get();
    AllDrives().push_back(std::unique_ptr<CBrixDrive>(new CBrixDrive(letter)));
    return AllDrives().back().get();
}

CBrixDrive* CBrixDrive::GetCurrentDrive()
{
    if (sCurrentDrive == nullptr)
        sCurrentDrive = GetDrive('C');
    return sCurrentDrive;
}

bool CBrixDrive::IsAbsolute(const std::string& path, bool withDrive)
{
    if (!withDrive)
        return !path.empty() && (path[0] == '\\' || path[0] == '/');
    // Example: "C:" and "C:\x" pass. "C:x" fails on its third character, and "C:\a:b" fails on the
    // later colon.
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != ':')
        return false;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/')
        return false;
    return path.size() <= 3 || path.find(':', 3) == std::string::npos;
}

bool CBrixDrive::IsAbsolute(const std::string& path)
{
    return IsAbsolute(path, true) || IsAbsolute(path, false);
}

std::string CBrixDrive::MakeAbsolute(const std::string& path)
{
    if (IsAbsolute(path, true))
        return path;
    if (IsAbsolute(path, false))
        return "C:" + path;
    // The cached form ends in a backslash, so a drive D with directory "\w\" turns "a\b" into
    // "D:\w\a\b".
    return GetCurrentDrive()->GetWDwithVolume() + path;
}

VFile CBrixDrive::TranslateToFile(const std::string& path)
{
    const CVodirVFS* vfs = CVodirVFS::Get();
    if (path.empty() || vfs == nullptr)
        return VFile();
    // The VFS walk folds "." and ".." itself and never climbs above the drive.
    return vfs->GetFile(NString(MakeAbsolute(path)));
}

bool CBrixDrive::ChangeDirectory(const std::string& path)
{
    CBrixDrive* drive = GetCurrentDrive();
    if (IsAbsolute(path, true))
    {
        drive = GetDrive(path[0]);
        // A bare "D:" resets D to its root; "D:\x" keeps everything after the colon.
        drive->SetWorkingDirectory(path.size() > 2 ? path.substr(2) : std::string("\\"));
    }
    else if (IsAbsolute(path, false))
        drive->SetWorkingDirectory(path);
    else
        drive->SetWorkingDirectory(drive->mWorkingDir + path);
    // Even a relative change rewrites the current drive pointer, which stays the same drive in
    // that case.
    sCurrentDrive = drive;
    return true;
}

std::string CBrixDrive::GetCurrentDir()
{
    return GetCurrentDrive()->GetWDwithVolume();
}

void CBrixDrive::SetWorkingDirectory(const std::string& dir)
{
    mWorkingDir = dir;
    mWDwithVolume.clear();
    // Keeps the trailing backslash that the relative joins rely on. The cache was cleared above,
    // so the next GetWDwithVolume rebuilds it from the new directory.
    if (mWorkingDir.empty() || mWorkingDir.back() != '\\')
        mWorkingDir += '\\';
}

const std::string& CBrixDrive::GetWDwithVolume()
{
    if (mWDwithVolume.empty())
        mWDwithVolume = std::string(1, mLetter) + ":" + mWorkingDir;
    return mWDwithVolume;
}
