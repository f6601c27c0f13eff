// The game's virtual file system start-up.

#include "Game/CVodirGame.h"

#include "Brix/BrixProgramStartup.h"

// The least form of the VFS start-up: the emulation's program VFS (the Windows locations over the user's
// folders, the application's data and executable) and its file system.
void CVodirGame::InitialiseVFS()
{
    Brixwin::BrixInitialiseProgramVFS();
}
