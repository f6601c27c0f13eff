-- The terrain's size in vertices (200 map units apart); its files are written by the sample-world generator.
mapdata = {Width = 129, Height = 129, XORed = 0, BaseLayer = "Grass"}
