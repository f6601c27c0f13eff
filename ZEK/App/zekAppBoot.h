#pragma once

// The engine's start-up driver: the synchronous start (path space, script state, settings), then the slow
// loading on a two-thread boot reader while the loading scene is drawn.

#include "Formats/ioVersion.h"
#include "Readers/rdAsyncReader.h"

#include <atomic>

namespace ZEK
{

// What the boot asks of the game object; the game shell's object implements it.
class IBootGame
{
  public:
    virtual ~IBootGame() = default;
    virtual void InitPreLoad() {}
    virtual void RenderLoadingScene() {}
    virtual void InitPostLoad() {}
};

extern std::atomic<bool> g_bQuit;
extern YOK::IAsyncReader* s_pBootReader;
extern unsigned long s_opMountDirs;
// The program's version, read from "Version.txt" at boot.
extern YOK::RCPtr<YOK::IVersion> g_pVersion;

class AppBoot
{
  public:
    static void Init();
    static void Start(IBootGame& game);
    static bool PreloadDone();
    static void PostLoadBegin();
    static bool PostLoadDone();
    static bool Done();
    static void Cleanup();
};

void boot_start_preload();

} // namespace ZEK
