/*
 * Tells whether a stream is the journal stream and writes messages with or without a priority
 * prefix. IsJournalStream compares the stream's device and inode with the pair named in
 * $JOURNAL_STREAM. PrintMessage adds the syslog priority only when its caller says the stream is
 * the journal.
 */
#include "app/cli/journal_stream.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>

namespace orva::cli {

bool IsJournalStream(FILE* stream) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr || *named == '\0') return false;
  uintmax_t device = 0, inode = 0;
  // Both numbers must parse; any text after the inode is ignored.
  if (std::sscanf(named, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
  struct stat st {};
  if (::fstat(fileno(stream), &st) != 0) return false;
  return static_cast<uintmax_t>(st.st_dev) == device && static_cast<uintmax_t>(st.st_ino) == inode;
}

void PrintMessage(FILE* err, bool journal, TPriority priority, const std::string& message) {
  if (journal)
    std::fprintf(err, "<%d>orva-install: %s\n", static_cast<int>(priority), message.c_str());
  else
    std::fprintf(err, "orva-install: %s\n", message.c_str());
  // Flushing after each message keeps it in order with what the run prints next.
  std::fflush(err);
}

}  // namespace orva::cli
