// Replaced as the client sources arrive.
