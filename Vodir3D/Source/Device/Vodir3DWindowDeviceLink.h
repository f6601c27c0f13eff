#pragma once

// Lets the framework reach a window's 3D device (to put native views into its 3D view) without linking to
// this layer. Idempotent; the device factory calls it.
void Vodir3DRegisterWindowDeviceLookup();
