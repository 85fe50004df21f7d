// Replaced as the POSIX sources arrive.
