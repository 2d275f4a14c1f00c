// Compiles the shared precompiled header of the window layer; it has no code of its own.
