#pragma once

#include "Alerts/CVodirAlert.h"
#include "Files/IFileCollisionResolver.h"

// The cloud drive's resolver: every copy, replacement and deletion runs under file coordination, and a file
// deleted in the cloud while its local copy survives is first put to the player, once per synchronisation.
class CCoordinatedFileCollisionResolver : public CSimpleFileCollisionResolver
{
  public:
    CCoordinatedFileCollisionResolver() : CSimpleFileCollisionResolver(false, false) {}

    void ShowAlertOnDeleteFiles(bool show) { mShowAlertOnDelete = show; }
    void SetOnDeleteAlert(const CVodirAlert& alert) { mOnDeleteAlert = alert; }
    // The answer in force: 0 keeps (copies the file back), 1 carries the deletion over.
    int GetLastAnswer() const { return mLastAnswer; }

    NStatus OnFileUpdate(NFile& source, NFile& destination, bool differInAge) override;
    NStatus OnFileAdded(NFile& source, NFile& destination) override;
    NStatus OnFileDeleted(NFile& source, NFile& destination) override;
    NStatus CoordinatedCopy(NFile& source, NFile& destination);
    NStatus CoordinatedDelete(NFile& source, NFile& destination);

  private:
    bool mShowAlertOnDelete = false;
    CVodirAlert mOnDeleteAlert;
    int mLastAnswer = 1;
};
