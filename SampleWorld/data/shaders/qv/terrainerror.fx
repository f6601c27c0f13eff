// The terrain's error effect. The sample world ships no effect sources, so this one stops compiling and the
// engine draws the terrain with its built-in error effect.
#error no terrain effect source in the sample world
