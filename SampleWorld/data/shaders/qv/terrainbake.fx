// The sample world ships no effect sources: the engine draws this effect with its own built-in version.
