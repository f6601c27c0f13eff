// The sample world ships no effect sources: the engine draws this effect with its own built-in version,
// and every effect without a source file with its built-in error effect.
