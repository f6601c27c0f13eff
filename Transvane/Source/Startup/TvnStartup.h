#pragma once

// Start-up of the translation library: points the emulated d3d9.dll's pending exports at their functions.
// Called once from the program's start-up (static registrations are dropped from static libraries); later
// calls do nothing.
void TransvaneStartup();
