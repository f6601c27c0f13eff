// The terrain's error effect. The sample world ships no effect sources, so this one stops compiling and a
// terrain variant that cannot be built is drawn with the engine's built-in error effect.
#error no terrain error effect source in the sample world
