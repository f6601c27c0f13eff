/*
 * Runs the plain resolver's add, update and delete steps inside file coordination, working on the
 * paths the coordinator hands back. When a deletion reaches a destination that is not a cloud
 * item, the first one after ShowAlertOnDeleteFiles(true) shows the dialog and the later ones reuse
 * the stored answer.
 */
#include "Cloud/CCoordinatedFileCollisionResolver.h"

#include "Cloud/CVodirCloudDrive.h"

#include "CDFileCoordinator.h"

#include <mutex>

namespace
{
// One question at a time, process-wide.
std::mutex gDeleteQuestionGuard;
} // namespace

NStatus CCoordinatedFileCollisionResolver::OnFileUpdate(NFile& source, NFile& destination, bool differInAge)
{
    NStatus result = kNoErr;
    // result is captured by reference and set inside the block; if the coordinator never runs the
    // block, kNoErr is returned.
    CDFileCoordinator().CoordinateReadingAndWriting(
        source.GetPath(), destination.GetPath(),
        [&](const NString& readPath, const NString& writePath)
        {
            NFile from(readPath), to(writePath);
            result = CSimpleFileCollisionResolver::OnFileUpdate(from, to, differInAge);
        });
    return result;
}

NStatus CCoordinatedFileCollisionResolver::OnFileAdded(NFile& source, NFile& destination)
{
    return CoordinatedCopy(source, destination);
}

NStatus CCoordinatedFileCollisionResolver::CoordinatedCopy(NFile& source, NFile& destination)
{
    NStatus result = kNoErr;
    CDFileCoordinator().CoordinateReadingAndWriting(
        source.GetPath(), destination.GetPath(),
        [&](const NString& readPath, const NString& writePath)
        {
            NFile from(readPath), to(writePath);
            result = CSimpleFileCollisionResolver::OnFileAdded(from, to);
        });
    return result;
}

NStatus CCoordinatedFileCollisionResolver::CoordinatedDelete(NFile& source, NFile& destination)
{
    NStatus result = kNoErr;
    // Only the destination is coordinated; the source goes to the plain resolver unchanged.
    CDFileCoordinator().CoordinateWritingForDeleting(destination.GetPath(),
                                                     [&](const NString& path)
                                                     {
                                                         NFile target(path);
                                                         result = CSimpleFileCollisionResolver::OnFileDeleted(source, target);
                                                     });
    return result;
}

NStatus CCoordinatedFileCollisionResolver::OnFileDeleted(NFile& source, NFile& destination)
{
    if (!CVodirCloudDrive::IsInCloud(destination))
    {
        int answer = 1;
        {
            // The lock is held through the dialog, so other deletions wait until the player
            // answers and then read that answer instead of asking again.
            std::lock_guard hold(gDeleteQuestionGuard);
            if (mShowAlertOnDelete)
            {
                CVodirCloudDrive::Get()->WaitUntilInGame();
                mLastAnswer = mOnDeleteAlert.DoDialog(-1);
                mShowAlertOnDelete = false;
            }
            answer = mLastAnswer;
        }
        // Any answer but 1 keeps the file by copying it from destination back to source.
        if (answer != 1)
            return CoordinatedCopy(destination, source);
    }
    return CoordinatedDelete(source, destination);
}
