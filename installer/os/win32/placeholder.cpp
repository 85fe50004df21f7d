// Replaced as the Win32 sources arrive.
