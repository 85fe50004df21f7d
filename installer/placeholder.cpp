// Replaced as the engine sources arrive.
