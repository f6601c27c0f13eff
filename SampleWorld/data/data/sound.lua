-- The sample world's sound configuration: sound on, a few channels, the types its objects would use.
sound = {
	config = {
		enable = true,
		max_channels = 16,
		rolloff_factor = 1,
		threshold = 0,
		attack = 10,
		release = 100,
		gainMakeup = 0,
		path = "Sounds/",
	},
	types = {
		{id = "Ambience", channels = 2, volume = 80, enable = true, stereo = true},
		{id = "Object", channels = 8, volume = 100, enable = true, positional = true},
		{id = "UI", channels = 2, volume = 100, enable = true, stereo = true, pausable = false},
	},
}
