-- The sample world's game script, run by the boot once the base engine is up: it loads the realm (or the
-- saved game), shows it in scene mode, plays for the time the program was given, saves, takes a screenshot and
-- quits through the scripts.

local say = Sample.say

local function exists(path)
	local file = io.open(path, "rb")
	if file then
		file:close()
		return true
	end
	return false
end

-- How long to play: the program's --frames or --seconds, else ten seconds.
local function limits()
	local frames = GetVar("vodir.RunFrames") or 0
	local seconds = GetVar("vodir.RunSeconds") or 0
	if frames <= 0 and seconds <= 0 then
		seconds = 10
	end
	return frames, seconds
end

local function showRealm()
	if cameraRTS and cameraRTS.Activate then
		cameraRTS.Activate()
		if cameraRTS.SetCamera then
			cameraRTS.SetCamera(point(9000, 4000, 9000), point(12800, 12800, 2500))
		end
	end
	-- The realm's far plane (game units) lies beyond its far corner; the scene parameters start at five metres.
	SetFarZ(40000, 0)
	Resume()
	ResumeAnim()
	SetRenderMode("scene")
	local screen = UIL.GetScreenSize()
	say(string.format("screen %dx%d", screen:sizex(), screen:sizey()))
	-- The short movie over the scene, once a run; the render thread opens it at its next frame.
	if Sample.movie == "none" then
		UIL.PlayBink(Sample.movieFile, false, 100)
		Sample.movie = "playing"
		Sample.movieUntil = RealTime() + 20000
		say("movie started: " .. Sample.movieFile .. ", playing " .. tostring(UIL.IsBinkPlaying()))
	end
	Sample.frames = 0
	Sample.reportFrames = 0
	Sample.reportTime = RealTime()
	Sample.playStart = RealTime()
end

-- The realm's objects: houses on the plain, a tower on the big hill, trees by the lake, the walker among the
-- houses.
local placements = {
	{"House", 11000, 11500, 0}, {"House", 12200, 11200, 90}, {"House", 11600, 12800, 45},
	{"Tower", 7000, 8000, 0},
	{"Tree", 15000, 16000, 0}, {"Tree", 15600, 15200, 0}, {"Tree", 14200, 16800, 0},
	{"Walker", 12400, 12200, 0},
}

-- How many times these objects the realm holds: once, unless the data folder's "objectscale.txt" (which the
-- program's benchmark writes into its copies of the world) asks for more.
local function objectScale()
	local file = io.open("objectscale.txt", "rb")
	if not file then
		return 1
	end
	local scale = tonumber(file:read("*l") or "") or 1
	file:close()
	if scale < 1 then
		return 1
	end
	return scale
end

-- The further sets of the same types, on a square grid over the realm (129 x 129 vertices, 200 units apart)
-- inside a margin, the types in turn.
local function placeMoreObjects(scale)
	local count = #placements * (scale - 1)
	if count <= 0 then
		return
	end
	local side = 1
	while side * side < count do
		side = side + 1
	end
	local margin, extent = 1200, 25600 - 2 * 1200
	local cell = extent / side
	for i = 0, count - 1 do
		local p = placements[i % #placements + 1]
		local x = margin + (i % side) * cell + cell / 2
		local y = margin + (i / side) * cell + cell / 2
		PlaceAndInit2(p[1], x, y, nil, (i * 37) % 360)
	end
	say(string.format("placed %d more objects (%d times the sample's)", count, scale))
end

local function placeObjects()
	for _, p in ipairs(placements) do
		PlaceAndInit2(p[1], p[2], p[3], nil, p[4])
	end
	placeMoreObjects(objectScale())
	-- A fountain of sparks between the houses and the lake.
	local fountain = PlaceParticles("Particles/Sample/fountain", "Fountain")
	if fountain then
		fountain:SetPos(point(13000, 13000))
	else
		say("the fountain's particle effect could not be placed")
	end
end

-- One line per object, class by class in placing order: the same before a save and after its load.
local function reportObjects()
	local count = 0
	for _, cls in ipairs(Sample.classes) do
		for _, obj in ipairs(GetObjects({class = cls})) do
			local pos = obj:GetPos()
			say(string.format("object %s %d %d", cls, pos:x(), pos:y()))
			count = count + 1
		end
	end
	say(string.format("%d objects", count))
end

-- The walker paces among the houses, two seconds a leg, so that the scene always holds a moving object.
local walkLegs = {point(12800, 12600), point(12400, 12200)}
local function walk(now)
	if Sample.walkAt and now < Sample.walkAt then
		return
	end
	local walker = GetObjects({class = "Walker"})[1]
	if not walker then
		return
	end
	Sample.walkLeg = (Sample.walkLeg or 0) % #walkLegs + 1
	walker:SetPos(walkLegs[Sample.walkLeg], 2000)
	Sample.walkAt = now + 2000
end

local steps = {}

function steps.start()
	if exists(Sample.save) then
		say("loading the saved game " .. Sample.save)
		LoadGame(Sample.save)
		Sample.step = "loading"
		return
	end
	say("loading the realm " .. Sample.realm .. " of " .. Sample.world)
	EngineChangeWorld(Sample.world, Sample.realm)
	if not GetRealm() then
		say("the realm could not be loaded")
		Sample.step = "quit"
		return
	end
	say("realm loaded: " .. tostring(GetRealm()))
	placeObjects()
	showRealm()
	Sample.step = "play"
end

function steps.loading()
	if IsGameLoading() then
		return
	end
	if not GetRealm() then
		Sample.step = "quit"
		return
	end
	say("saved game loaded: realm " .. tostring(GetRealm()) .. ", game time " .. tostring(GameTime()))
	reportObjects()
	showRealm()
	Sample.step = "play"
end

function steps.play()
	Sample.frames = Sample.frames + 1
	local now = RealTime()
	walk(now)
	if now - Sample.reportTime >= 2000 then
		local fps = (Sample.frames - Sample.reportFrames) * 1000 / (now - Sample.reportTime)
		say(string.format("%d frames, %d frames per second", Sample.frames, fps))
		Sample.reportFrames = Sample.frames
		Sample.reportTime = now
	end
	-- The movie has ended once the player no longer plays it (a movie that cannot be opened never starts).
	if Sample.movie == "playing" and not UIL.IsBinkPlaying() then
		Sample.movie = "ended"
		say("movie no longer playing")
	elseif Sample.movie == "playing" and now >= Sample.movieUntil then
		say("the movie did not end in time: stopping it")
		UIL.StopBink()
		Sample.movieUntil = now + 20000
	end
	local frames, seconds = limits()
	local movieDone = Sample.movie ~= "playing"
	if movieDone and ((frames > 0 and Sample.frames >= frames) or (seconds > 0 and now - Sample.playStart >= seconds * 1000)) then
		reportObjects()
		say(string.format("played %d frames; game time %d", Sample.frames, GameTime()))
		local _, path = SaveGame(Sample.saveFolder)
		Sample.save = path or Sample.save
		WriteScreenshot(Sample.screenshot)
		Sample.waitUntil = now + 5000
		Sample.step = "saving"
	end
end

function steps.saving()
	if IsGameSaving() then
		return
	end
	if not ScreenshotWritten() and RealTime() < Sample.waitUntil then
		return
	end
	local err = LastSaveError()
	if err ~= 0 then
		say("saving failed: " .. tostring(err))
	else
		say("save written: " .. Sample.save)
	end
	if ScreenshotWritten() then
		say("screenshot written: " .. Sample.screenshot)
	else
		say("no screenshot was written")
	end
	say("log: " .. tostring(GetLogFile()))
	Sample.step = "quit"
end

function steps.quit()
	Sample.step = "done"
	quit()
end

function steps.done()
end

OnSignal("OnRender", function()
	-- The interface is built again only when asked: the page is redrawn every frame.
	UIL.Invalidate()
	local step = steps[Sample.step]
	if step then
		step()
	end
end)

-- The engine knows the classes before any object is placed or loaded.
ReloadStaticClasses()

say("game script run")
