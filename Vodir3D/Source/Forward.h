#pragma once

// Forward declarations of the 3D layer's classes.
class Vodir3DDevice;
class Vodir3DProfiler;
class Vodir3DShader;
class Vodir3DWarmer;
class Vodir3DWarmerClient;
class Vodir3DWarmerDB;
class Vodir3DWarmerObject;
struct K3DWarmerLink;
