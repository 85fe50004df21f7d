// Standard error as the systemd journal sees it. A service's standard error
// is a stream to the journal when $JOURNAL_STREAM names its device and inode
// ("DEVICE:INODE"); each line then may start with a syslog priority, "<3>"
// for an error, "<4>" for a warning, "<6>" for information, so that
// `journalctl -p warning` finds what went wrong. Elsewhere lines stay plain.
#pragma once

#include <cstdio>
#include <string>

namespace orva::cli {

enum class TPriority { Error = 3, Warning = 4, Info = 6 };

// True when `stream` is the journal stream $JOURNAL_STREAM names.
bool IsJournalStream(FILE* stream);

// Writes "orva-install: <message>" and a line break to `err`, with the
// priority prefix when `journal`, then flushes.
void PrintMessage(FILE* err, bool journal, TPriority priority, const std::string& message);

}  // namespace orva::cli
