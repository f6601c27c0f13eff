#pragma once

// The program's road through the emulation, in the emulation's order: the main thread, the virtual file
// system with the Windows locations, the library, and at the end their shut-down. The program's entry runs
// WinMain between the two halves.

class CVodirVFSXMLBuilder;

namespace Brixwin
{
// The emulated Windows locations ("${BrixTemp}", "${BrixUserProfile}", "${BrixAppInstallExe}", ...) as VFS values.
void BrixSetWindowsLocationValues(CVodirVFSXMLBuilder& builder);

// The least form of the game's VFS start-up: the Windows locations mapped onto the user's folders beside the
// registry file and onto the application's data and executable, then the emulation's file system (locations,
// host folders, main module and current directory). False when there is no registry folder or no VFS.
bool BrixInitialiseProgramVFS();

// Adopts the main thread, builds the VFS and only then starts the library, so that the command line and the
// environment see the emulated locations.
void BrixStartProgram();

// Ends the VFS, then the library.
void BrixStopProgram();
} // namespace Brixwin
