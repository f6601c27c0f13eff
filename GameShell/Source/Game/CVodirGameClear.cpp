// Clearing preferences and saves, and the developer-mode notice.

#include "Game/CVodirGame.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CAlert.h"
#include "Alerts/CVodirAlertManager.h"

#include "NPreferences.h"

#include <cstring>

// Returns the developer-mode warning only when the product property is exactly "stddevgame". A
// missing property or any other value gives an empty NString.
NString CVodirGame::GetProductCodeMessage() const
{
    const char* product = GetPropertyString(VodirPropertyCode("fnfa"));
    if (product != nullptr && std::strcmp(product, "stddevgame") == 0)
        return "WARNING! WARNING! You are running a goldmaster in DEVELOPER MODE!";
    return NString();
}

void CVodirGame::ClearPreferencesData()
{
    // DeleteContents empties the preferences folder but keeps the folder itself, and only when it
    // is already a directory. The in-memory preferences are cleared in every case.
    NFile folder = GetGamePreferences(NString(), false);
    if (folder.IsDirectory())
        folder.DeleteContents();
    NPreferences::Get()->RemoveAll();
}

void CVodirGame::ClearPreferences()
{
    // The registry is closed before the "Preferences Data" child is deleted. Unlike
    // ClearPreferencesData, this removes only that one child, and only when it exists.
    Brixwin::CloseBrixRegistry();
    NFile folder = GetGamePreferences(NString(), false).GetChild("Preferences Data");
    if (folder.Exists())
        folder.Delete();
    NPreferences::Get()->RemoveAll();
}

bool CVodirGame::ClearSaveData()
{
    // Setting the DisableClearSaveDataAlert flag makes this return true at once, with no alert
    // shown.
    if (GetBrixRegistryBoolean("Software\\Brixwin\\Config", "DisableClearSaveDataAlert", HKEY_CURRENT_USER))
        return true;
    Rules::CAlert confirm("ConfirmClearSaveData", {});
    // Saves are deleted only on a confirmation: an alert that goes unanswered keeps them.
    confirm.SetNoAnswerResult(0);
    // Apart from the flag above, the result is true only when the fallback alert returns 5.
    return CVodirAlert::GetManager()->DoFallbackAlert(confirm) == 5;
}
