#pragma once

// The slots of the engine's link structures that nobody installed, by name: one UnsetSlots overload per
// structure, listing its slots in declaration order.

#include "LuaSharedLibHooks.h"
#include "luaEngineExports.h"
#include "luaEnvironmentExports.h"
#include "luaGameLinks.h"
#include "luaPlatformExports.h"
#include "luaTerminalTarget.h"
#include "luaViewExports.h"
#include "luaWorldExports.h"
#include "qvCameraScript.h"
#include "qvFontRegistry.h"
#include "reGameSwitches.h"
#include "zekAppGame.h"
#include "zekGameObject.h"
#include "zekSaveGame.h"

#include <string>
#include <vector>

#define ZEK_LINK_SLOT(out, links, slot)                                                                          \
    do                                                                                                           \
    {                                                                                                            \
        if (!(links).slot)                                                                                       \
            (out).push_back(#slot);                                                                              \
    } while (0)

namespace ZEK
{

inline std::vector<std::string> UnsetSlots(const LuaViewLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, cursorPos);
    ZEK_LINK_SLOT(out, links, cursorScreenToGame);
    ZEK_LINK_SLOT(out, links, surfHitPoint);
    ZEK_LINK_SLOT(out, links, cursorObj);
    ZEK_LINK_SLOT(out, links, isPointingOnObject);
    ZEK_LINK_SLOT(out, links, setPreciseFilter);
    ZEK_LINK_SLOT(out, links, getPreciseFilter);
    ZEK_LINK_SLOT(out, links, preciseObj);
    ZEK_LINK_SLOT(out, links, gameToScreen);
    ZEK_LINK_SLOT(out, links, screenToGame);
    ZEK_LINK_SLOT(out, links, gameToCamera);
    ZEK_LINK_SLOT(out, links, lastFrameEye);
    ZEK_LINK_SLOT(out, links, writeScreenshot);
    ZEK_LINK_SLOT(out, links, screenshotWritten);
    ZEK_LINK_SLOT(out, links, requestPixel);
    ZEK_LINK_SLOT(out, links, returnPixel);
    ZEK_LINK_SLOT(out, links, isGildmoorEnabled);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaCursorLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, setApp);
    ZEK_LINK_SLOT(out, links, setUI);
    ZEK_LINK_SLOT(out, links, setWait);
    ZEK_LINK_SLOT(out, links, setWaitFile);
    ZEK_LINK_SLOT(out, links, get);
    ZEK_LINK_SLOT(out, links, isVSync);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaRenderLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, frameNo);
    ZEK_LINK_SLOT(out, links, frameMark);
    ZEK_LINK_SLOT(out, links, requestBillboards);
    ZEK_LINK_SLOT(out, links, setViewOffset);
    ZEK_LINK_SLOT(out, links, particlesReload);
    ZEK_LINK_SLOT(out, links, getParticleDetail);
    ZEK_LINK_SLOT(out, links, setParticleDetail);
    ZEK_LINK_SLOT(out, links, placeParticle);
    ZEK_LINK_SLOT(out, links, markTerrainLayersDirty);
    ZEK_LINK_SLOT(out, links, addSkySprite);
    ZEK_LINK_SLOT(out, links, removeSkySprite);
    ZEK_LINK_SLOT(out, links, clearSkySprites);
    ZEK_LINK_SLOT(out, links, reloadShadowBias);
    ZEK_LINK_SLOT(out, links, requestShaders);
    ZEK_LINK_SLOT(out, links, texLLDump);
    ZEK_LINK_SLOT(out, links, getPostProcPredicate);
    ZEK_LINK_SLOT(out, links, setPostProcPredicate);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaSkyLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, prefetch);
    ZEK_LINK_SLOT(out, links, prefetchDone);
    ZEK_LINK_SLOT(out, links, prefetchedName);
    ZEK_LINK_SLOT(out, links, setName);
    ZEK_LINK_SLOT(out, links, reset);
    ZEK_LINK_SLOT(out, links, nearZ);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaWorldLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, saveGame);
    ZEK_LINK_SLOT(out, links, loadGame);
    ZEK_LINK_SLOT(out, links, isGameSaving);
    ZEK_LINK_SLOT(out, links, isGameLoading);
    ZEK_LINK_SLOT(out, links, isSettingNewTerrain);
    ZEK_LINK_SLOT(out, links, doSaveGame);
    ZEK_LINK_SLOT(out, links, lastSaveError);
    ZEK_LINK_SLOT(out, links, changeWorld);
    ZEK_LINK_SLOT(out, links, currentWorld);
    ZEK_LINK_SLOT(out, links, setRenderMode);
    ZEK_LINK_SLOT(out, links, isRendering);
    ZEK_LINK_SLOT(out, links, presentedFrames);
    ZEK_LINK_SLOT(out, links, buildFrameManual);
    ZEK_LINK_SLOT(out, links, sleepMs);
    ZEK_LINK_SLOT(out, links, quit);
    ZEK_LINK_SLOT(out, links, isQuitting);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaPlatformLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, initRenderEngine);
    ZEK_LINK_SLOT(out, links, setupDirectories);
    ZEK_LINK_SLOT(out, links, fileDialog);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaGameLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, pushLuaObject);
    ZEK_LINK_SLOT(out, links, getEntity);
    ZEK_LINK_SLOT(out, links, getObjectEntity);
    ZEK_LINK_SLOT(out, links, checkGrid);
    ZEK_LINK_SLOT(out, links, getSurfaceHeight);
    ZEK_LINK_SLOT(out, links, getUseEditableData);
    return out;
}

inline std::vector<std::string> UnsetSlots(const LuaTerminalLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, keyboardVisible);
    ZEK_LINK_SLOT(out, links, hideKeyboard);
    ZEK_LINK_SLOT(out, links, showKeyboard);
    ZEK_LINK_SLOT(out, links, screenSize);
    return out;
}

inline std::vector<std::string> UnsetSlots(const GameObjectLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, muteGameObject);
    ZEK_LINK_SLOT(out, links, gameObjectDied);
    ZEK_LINK_SLOT(out, links, keepRenderObject);
    ZEK_LINK_SLOT(out, links, getCurrentLOD);
    ZEK_LINK_SLOT(out, links, clearRenderObjOwner);
    ZEK_LINK_SLOT(out, links, forgetGameObject);
    ZEK_LINK_SLOT(out, links, getSpotVisualPos);
    ZEK_LINK_SLOT(out, links, getSpotVisualAxisAngle);
    ZEK_LINK_SLOT(out, links, getBBox);
    ZEK_LINK_SLOT(out, links, intersectRayBox);
    ZEK_LINK_SLOT(out, links, testRayTriangle);
    ZEK_LINK_SLOT(out, links, registerRoad);
    ZEK_LINK_SLOT(out, links, unregisterRoad);
    ZEK_LINK_SLOT(out, links, detachRoad);
    ZEK_LINK_SLOT(out, links, updateRoads);
    ZEK_LINK_SLOT(out, links, shouldRenderObject);
    return out;
}

inline std::vector<std::string> UnsetSlots(const SaveCameraLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, persistFrame);
    ZEK_LINK_SLOT(out, links, getController);
    ZEK_LINK_SLOT(out, links, setController);
    return out;
}

inline std::vector<std::string> UnsetSlots(const SharedLibHooks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, loadDisplay);
    ZEK_LINK_SLOT(out, links, saveDisplay);
    ZEK_LINK_SLOT(out, links, aaToText);
    ZEK_LINK_SLOT(out, links, textToAA);
    return out;
}

inline std::vector<std::string> UnsetSlots(const QV::CameraScriptLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, current);
    ZEK_LINK_SLOT(out, links, install);
    ZEK_LINK_SLOT(out, links, gameCamera);
    return out;
}

inline std::vector<std::string> UnsetSlots(const QV::GameSwitches& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, twoSidedShader);
    ZEK_LINK_SLOT(out, links, disableBlendOverlayInArchitectMode);
    ZEK_LINK_SLOT(out, links, overlayToneFactorInArchitectMode);
    ZEK_LINK_SLOT(out, links, overlayToneFactorConstant);
    ZEK_LINK_SLOT(out, links, drawContoursConstant);
    return out;
}

inline std::vector<std::string> UnsetSlots(const QV::FontSettings& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, fontOverrideName);
    ZEK_LINK_SLOT(out, links, languageNumber);
    ZEK_LINK_SLOT(out, links, useMobileUI);
    ZEK_LINK_SLOT(out, links, aspectRatio);
    ZEK_LINK_SLOT(out, links, screenHeight);
    ZEK_LINK_SLOT(out, links, fontScaleModifier);
    ZEK_LINK_SLOT(out, links, textExtentUTF8);
    return out;
}

inline std::vector<std::string> UnsetSlots(const GameLinks& links)
{
    std::vector<std::string> out;
    ZEK_LINK_SLOT(out, links, collect);
    ZEK_LINK_SLOT(out, links, initializationCompleted);
    ZEK_LINK_SLOT(out, links, lateInit);
    ZEK_LINK_SLOT(out, links, preloadQuant);
    ZEK_LINK_SLOT(out, links, setTerrain);
    ZEK_LINK_SLOT(out, links, notifyLevelChange);
    ZEK_LINK_SLOT(out, links, levels);
    ZEK_LINK_SLOT(out, links, warmerInitialise);
    ZEK_LINK_SLOT(out, links, warmerFlush);
    ZEK_LINK_SLOT(out, links, windowActive);
    ZEK_LINK_SLOT(out, links, renderLoadingScene);
    ZEK_LINK_SLOT(out, links, renderScene);
    ZEK_LINK_SLOT(out, links, triggerSceneBuilding);
    ZEK_LINK_SLOT(out, links, writeScreenshot);
    ZEK_LINK_SLOT(out, links, screenshotWritten);
    ZEK_LINK_SLOT(out, links, numFrames);
    ZEK_LINK_SLOT(out, links, renderPaused);
    ZEK_LINK_SLOT(out, links, buildUI);
    ZEK_LINK_SLOT(out, links, gatherRenderData);
    ZEK_LINK_SLOT(out, links, buildFrame);
    ZEK_LINK_SLOT(out, links, processParticles);
    ZEK_LINK_SLOT(out, links, skinning);
    ZEK_LINK_SLOT(out, links, postQuit);
    ZEK_LINK_SLOT(out, links, blockWhilePaused);
    ZEK_LINK_SLOT(out, links, waitFrameEvent);
    ZEK_LINK_SLOT(out, links, createSoundLib);
    return out;
}

} // namespace ZEK
