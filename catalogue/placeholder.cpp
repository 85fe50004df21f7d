// Replaced as the catalogue sources arrive.
