#pragma once

// How the run ended as the engine judges it: 0, or 1 once a start-up script, the world's realm list or a realm
// could not be loaded. The process entry ends the process with it; failures are logged and written to the
// foundation kit's log (standard error) with the file and the folders searched.

#include <string>

namespace ZEK
{

int GetExitStatus();
// Records a failure: exit status 1, the message to the "Debug" log as an error and to standard error.
void ReportFailure(const std::string& message);
// The host folders behind the engine path's folder, for messages: the data root and the scripts folder.
std::string SearchedFolders(const char* enginePath);

} // namespace ZEK
