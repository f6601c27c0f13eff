/*
 * Reports which slots of the engine's link structures are still null, by member name, so start-up
 * can list the links nobody installed. ZEK_UNSET_SLOTS defines one UnsetSlots overload per
 * structure from a plain list of member names. It walks that list with a deferred-recursion
 * preprocessor chain: each step emits the null test for one slot and leaves a deferred call for
 * the rest, and each extra rescan inside ZEK_SLOTS_EXPAND resumes the chain by one slot. The names
 * come out in the order the list gives them, and __VA_OPT__ makes this a C++20 header.
 */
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

// ZEK_UNSET_SLOTS(Links, slot...) defines UnsetSlots(const Links&): the names of the given slots that are
// null, in the order given. The slot list is walked by re-expansion, one slot per scan.
#define ZEK_UNSET_SLOTS(Links, ...)                                                                          \
    inline std::vector<std::string> UnsetSlots(const Links& links)                                           \
    {                                                                                                        \
        std::vector<std::string> out;                                                                        \
        ZEK_SLOTS_EXPAND(ZEK_SLOTS_EACH(__VA_ARGS__))                                                        \
        return out;                                                                                          \
    }
// Stringizes the slot with #slot, so the reported name is exactly the member name as written in
// the list. __VA_OPT__ emits the continuation only while slots remain, so the last slot ends the
// chain.
#define ZEK_SLOTS_EACH(slot, ...)                                                                            \
    if (!links.slot)                                                                                         \
        out.push_back(#slot);                                                                                \
    __VA_OPT__(ZEK_SLOTS_AGAIN ZEK_SLOTS_PARENS(__VA_ARGS__))
// Takes no parameters and only yields the name ZEK_SLOTS_EACH. It is invoked on a later rescan
// than the one that expanded ZEK_SLOTS_EACH, so that name is no longer blocked from expanding
// again.
#define ZEK_SLOTS_AGAIN() ZEK_SLOTS_EACH
// An object-like macro for "()". It is not yet expanded when ZEK_SLOTS_AGAIN is scanned, so
// ZEK_SLOTS_AGAIN is not invoked until the following rescan.
#define ZEK_SLOTS_PARENS ()
// Each level rescans four times as often as the one below: room for over 80 slots in one structure; more
// leave ZEK_SLOTS_AGAIN unexpanded, which does not compile.
#define ZEK_SLOTS_EXPAND(...)                                                                                \
    ZEK_SLOTS_EXPAND16(ZEK_SLOTS_EXPAND16(ZEK_SLOTS_EXPAND16(ZEK_SLOTS_EXPAND16(__VA_ARGS__))))
// Four EXPAND4 levels, each worth four EXPAND1 rescans.
#define ZEK_SLOTS_EXPAND16(...)                                                                              \
    ZEK_SLOTS_EXPAND4(ZEK_SLOTS_EXPAND4(ZEK_SLOTS_EXPAND4(ZEK_SLOTS_EXPAND4(__VA_ARGS__))))
#define ZEK_SLOTS_EXPAND4(...)                                                                               \
    ZEK_SLOTS_EXPAND1(ZEK_SLOTS_EXPAND1(ZEK_SLOTS_EXPAND1(ZEK_SLOTS_EXPAND1(__VA_ARGS__))))
// Returns its arguments unchanged. Its only effect is to force one more full rescan, which turns
// one pending ZEK_SLOTS_AGAIN () (...) into the next slot's test.
#define ZEK_SLOTS_EXPAND1(...) __VA_ARGS__

namespace ZEK
{

// Each name in a list must be a member of the structure, or the generated test does not compile. A
// member left out of a list is never reported as unset, so a new slot must be added here in its
// declaration order.
ZEK_UNSET_SLOTS(LuaViewLinks, cursorPos, cursorScreenToGame, surfHitPoint, cursorObj, isPointingOnObject,
                setPreciseFilter, getPreciseFilter, preciseObj, gameToScreen, screenToGame, gameToCamera,
                lastFrameEye, writeScreenshot, screenshotWritten, requestPixel, returnPixel,
                isGildmoorEnabled)
ZEK_UNSET_SLOTS(LuaCursorLinks, setApp, setUI, setWait, setWaitFile, get, isVSync)
ZEK_UNSET_SLOTS(LuaRenderLinks, frameNo, frameMark, requestBillboards, setViewOffset, particlesReload,
                getParticleDetail, setParticleDetail, placeParticle, markTerrainLayersDirty, addSkySprite,
                removeSkySprite, clearSkySprites, reloadShadowBias, requestShaders, texLLDump,
                getPostProcPredicate, setPostProcPredicate)
ZEK_UNSET_SLOTS(LuaSkyLinks, prefetch, prefetchDone, prefetchedName, setName, reset, nearZ)
ZEK_UNSET_SLOTS(LuaWorldLinks, saveGame, loadGame, isGameSaving, isGameLoading, isSettingNewTerrain,
                doSaveGame, lastSaveError, changeWorld, worldMissing, currentWorld, setRenderMode, isRendering,
                presentedFrames, buildFrameManual, sleepMs, quit, isQuitting)
ZEK_UNSET_SLOTS(LuaPlatformLinks, initRenderEngine, setupDirectories, fileDialog)
ZEK_UNSET_SLOTS(LuaGameLinks, pushLuaObject, getEntity, getObjectEntity, checkGrid, getSurfaceHeight,
                getUseEditableData)
ZEK_UNSET_SLOTS(LuaTerminalLinks, keyboardVisible, hideKeyboard, showKeyboard, screenSize)
ZEK_UNSET_SLOTS(GameObjectLinks, muteGameObject, gameObjectDied, keepRenderObject, getCurrentLOD,
                clearRenderObjOwner, forgetGameObject, forgetHiResObject, getSpotVisualPos, getSpotVisualAxisAngle,
                getBBox, intersectRayBox, testRayTriangle, registerRoad, unregisterRoad, detachRoad, updateRoads,
                roadSurfaces, roadSurfacesBox, shouldRenderObject)
ZEK_UNSET_SLOTS(SaveCameraLinks, persistFrame, getController, setController)
ZEK_UNSET_SLOTS(SharedLibHooks, loadDisplay, saveDisplay, aaToText, textToAA)
ZEK_UNSET_SLOTS(QV::CameraScriptLinks, current, install, gameCamera)
ZEK_UNSET_SLOTS(QV::GameSwitches, twoSidedShader, disableBlendOverlayInArchitectMode,
                overlayToneFactorInArchitectMode, overlayToneFactorConstant, drawContoursConstant)
ZEK_UNSET_SLOTS(QV::FontSettings, fontOverrideName, languageNumber, useMobileUI, aspectRatio, screenHeight,
                fontScaleModifier, textExtentUTF8)
ZEK_UNSET_SLOTS(GameLinks, collect, initializationCompleted, lateInit, preloadQuant, setTerrain,
                notifyLevelChange, levels, warmerInitialise, warmerFlush, windowActive, renderLoadingScene,
                renderScene, triggerSceneBuilding, dtmAsMemoryManager, writeScreenshot, screenshotWritten,
                numFrames, renderPaused, buildUI, gatherRenderData, buildFrame, processParticles, skinning,
                postQuit, blockWhilePaused, waitFrameEvent, clockStep, worldAttached, createSoundLib)

} // namespace ZEK
