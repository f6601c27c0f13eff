-- The sample world's global start-up script: run once by the engine after it registered its tables, before
-- the boot loads the rest. It sets up the folders and the renderer and defines the functions the engine calls
-- back: the game clocks, the per-frame signal, the console and the shutdown.

Sample = {
	world = "Worlds/Sample/",
	realm = "hills",
	saveFolder = "AppData/",
	save = "AppData/save0000.sav", -- the first save in an empty folder
	screenshot = "AppData/sample-screenshot.png",
	step = "start",
	frames = 0,        -- scene frames since the realm was shown
	reportFrames = 0,  -- frames at the last frames-per-second line
	reportTime = 0,
	realTime = 0,
	gameTime = 0,
	waitUntil = 0,
	movieFile = "Movies/sample.mov", -- the short movie played once when the realm is first shown
	movie = "none",    -- none, playing, stopped
	movieUntil = 0,    -- real time by which it must have ended
}

local function say(text)
	print("sample: " .. text)
end
Sample.say = say

if not SetupDirectories(true) then
	say("SetupDirectories: the user folders could not all be made; saving may fail")
end

-- The renderer's passes the sample world shows: the textured terrain, the water's reflection and refraction
-- and the linear depth they read.
SetVar("qv.TerrainTexture", 1)
SetVar("qv.WaterReflection", 1)
SetVar("qv.WaterRefraction", 1)
SetVar("qv.UseCustomDepth", 1)
-- Patches beyond the near splat radius (qv.BakedBlendStart, 200 metres) draw from the baked terrain texture.
SetVar("qv.UseBakedTerrain", 1)
-- The terrain's full-detail patches reach this far from the camera (metres): the whole realm.
SetVar("qv.LOD2Distance", 300)
-- Particle effects are simulated and drawn (both are off unless the game turns them on).
SetVar("qv.SimulateParticles", 1)
SetVar("qv.RenderParticles", 1)
-- Particle effects emit in full up to this distance from the camera (metres): the whole realm.
SetVar("qv.ParticleMinLODDistance", 300)
SetVar("qv.ParticleMaxLODDistance", 400)

-- The input the game window passes on: nothing here takes it.
terminal = terminal or {}
function terminal.SysEvent(name) end
function terminal.KbEvent(name, character, vkey, repeated) end
function terminal.MouseEvent(name, at) end
function terminal.GestureEvent(...) end

-- The full-screen movie player's callbacks: a movie closed (played to its end or stopped) or started over.
function terminal.OnBinkStopped()
	Sample.movie = "stopped"
	say("movie stopped")
end
function terminal.OnBinkLooped() end

-- The options the renderer applies when its settings change: the sample world has none of its own.
function ApplyOptions() end

-- Shadow-map biases of objects and of the terrain (screen-space and texture-space depth, slope and receiver
-- biases; the faces drawn into the shadow map).
ShadowBias = {
	Default = {ssdb = 0, sssb = 0, ssrb = 0, tsdb = 0, tssb = 0, tsrb = 0, faces = "front"},
	Terrain = {ssdb = 0, sssb = 0, ssrb = 0, tsdb = 0, tssb = 0, tsrb = 0, faces = "back"},
}

-- The camera's movement keys.
MiscKeys = {
	CameraForward = {key = "W"},
	CameraBack = {key = "S"},
	CameraLeft = {key = "A"},
	CameraRight = {key = "D"},
}

if not InitRenderEngine(320, 240, 640, 480) then
	error("InitRenderEngine failed: the renderer could not start")
end

-- The terrain types the realm's type map indexes.
TerrainTextures = {
	terrains = {
		[0] = {name = "Grass", diffuse = "Textures/Terrain/grass.tga", tiles = 8},
		[1] = {name = "Rock", diffuse = "Textures/Terrain/rock.tga", tiles = 6},
		[2] = {name = "Sand", diffuse = "Textures/Terrain/sand.tga", tiles = 8},
	},
}

-- The object classes: every class lists its parents and ancestors; the engine reads them with
-- ReloadStaticClasses.
g_Classes = {}
local function class(name, parents, fields)
	fields = fields or {}
	fields.__parents = parents
	fields.__ancestors = {}
	for _, parent in ipairs(parents) do
		fields.__ancestors[parent] = true
		for ancestor in pairs(g_Classes[parent] and g_Classes[parent].__ancestors or {}) do
			fields.__ancestors[ancestor] = true
		end
	end
	fields.__enumflags = fields.__enumflags or 8 -- efVisible
	fields.__gameflags = fields.__gameflags or 0
	fields.__classflags = fields.__classflags or 0
	g_Classes[name] = fields
	if parents[1] then
		setmetatable(fields, {__index = g_Classes[parents[1]]})
	end
end
class("CObject", {})
-- An object's script twin: a table holding the engine's object, found again through __cobjectToCObject.
-- Methods come from the object's class, its parents and then the engine's object functions.
__cobjectToCObject = {}
setmetatable(g_Classes.CObject, {__index = g_CObjectFuncs})
function g_Classes.CObject.new(cls, twin, cobject)
	twin = twin or {}
	twin.__cobject = cobject
	__cobjectToCObject[cobject] = twin
	return setmetatable(twin, {__index = cls})
end
function g_Classes.CObject.delete(twin)
	__cobjectToCObject[twin.__cobject] = nil
end
-- Each drawn class names its entity in the entity store (Packs/Entities.dat).
class("House", {"CObject"}, {entity = "House"})
class("Tower", {"CObject"}, {entity = "Tower"})
class("Tree", {"CObject"}, {entity = "Tree"})
-- The walker is the skinned model; its idle state plays its looping animation.
class("Walker", {"CObject"}, {entity = "Walker"})
-- The fountain carries the particle effect Particles/Sample/fountain.par.xml.
class("Fountain", {"CObject"})
Sample.classes = {"House", "Tower", "Tree", "Walker"}

-- The list class the engine's object queries fill.
objlist = {}
objlist.__index = objlist
function objlist:new(list)
	return setmetatable(list or {}, self)
end

function ClassDescendants(base)
	local out = {}
	for name, fields in pairs(g_Classes) do
		if fields.__ancestors[base] then
			out[name] = true
		end
	end
	return out
end

-- Pathfinding costs: straight and diagonal steps, the open list's first size; one path class.
pathfind = {
	basedefs = {hor = 10, diag = 14, pqInitSize = 256},
	stat0 = {},
	pfGeometric = {BuildOnApplyClearance = 0, SubtractTerrain = 0},
}

-- The game clocks: the engine proposes each step, the scripts take it.
function AdvanceRealTime(time, set)
	Sample.realTime = time
	set(time)
end

function AdvanceGameTime(time, set)
	Sample.gameTime = time
	set(time)
end

function RealTime()
	return Sample.realTime
end

function GameTime()
	return Sample.gameTime
end

-- The console the engine prints to: it shows nothing headless, but it exists.
UI = UI or {}
function UI.AddConsoleLog(text, flag) end
function UI.ShowConsoleLog(visible) end
function UI.DestroyConsole() end
function UI.ShowSplashEnding()
	say("ending")
	quit()
end
SetVar("LuaConsole", true)

local signals = {}
function OnSignal(name, handler)
	signals[name] = signals[name] or {}
	table.insert(signals[name], handler)
end

function RaiseSignal(name, ...)
	local handlers = signals[name]
	if not handlers then
		return
	end
	for _, handler in ipairs(handlers) do
		handler(...)
	end
end

-- The interface page: a title and the sample world's emblem in the top left corner, drawn every frame once
-- the realm is shown. A failing draw is reported once and the page is left out from then on.
local pageFailed = false
function RenderUIL()
	if pageFailed or Sample.step ~= "play" and Sample.step ~= "saving" then
		return
	end
	local ok, err = pcall(function()
		UIL.DrawImage("UI/emblem.tga", box(16, 16, 80, 80))
		UIL.DrawText("Vodir sample world: two hills and a lake", point(96, 40))
	end)
	if not ok then
		pageFailed = true
		say("the interface page could not be drawn: " .. tostring(err))
	end
end

function MissionAutodone() end

function LoadGameFailed()
	say("loading the save failed: " .. tostring(LastSaveError()))
	Sample.step = "quit"
end

-- The saved game's script part: the game clock only (the engine saves the objects; their twins are made again
-- when the scripts first ask for them).
function GetLuaSaveGameData()
	local permanents = setmetatable({}, {__index = __indexSavePermanents})
	return permanents, {gameTime = Sample.gameTime}
end

function GetLuaLoadGamePermanents()
	return setmetatable({}, {__index = __indexLoadPermanents})
end

function LuaLoadGameData(root)
	if type(root) == "table" and root.gameTime then
		Sample.loadedGameTime = root.gameTime
	end
end

function LuaAutoDone()
	say("shutdown: the scripts are done")
end

say("start-up script run; render engine up")
