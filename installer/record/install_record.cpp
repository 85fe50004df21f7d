/*
 * Reads, checks and writes the JSON-lines journal of installed modules. Parse walks the text line
 * by line: the first line must be a header that CheckHeader accepts. Each later line is parsed to
 * JSON, applied to the record by Interpret, then written out again by the *Line writers and
 * compared byte for byte with the text read, so only text this program itself would write is
 * accepted. Read opens the file without blocking or following a link at its name, checks that it
 * is a regular file within kMaxRecordBytes, reads it whole and hands it to Parse; ReadRoot does
 * the same starting from a path. Apply, ApplyTransaction, ApplyCommitted and CloseTransaction
 * change modules_, open_ and before_ in journal order, and Text writes the compacted form from
 * modules_ alone.
 */
#include "installer/record/install_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "os/posix/file_calls.h"
#include "os/posix/unique_fd.h"

namespace orva::record {
namespace {

namespace sys = os::posix::sys;

// The header's "format" value; CheckHeader uses it to tell a record of another format version
// apart from text that is no record at all.
constexpr const char* kFormatName = "orva-install-record";

json::Value Text(const std::string& text) { return json::Value::String(text); }

// Writes the permission bits as four octal digits with leading zeros, the only form ModeOf reads
// back: 0755 becomes "0755", 04755 becomes "4755", and bits above 07777 are dropped.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Thrown inside Parse; turned into a TRecordError naming the file and line.
struct TBadLine {
  // Completes Parse's message after "is damaged at line N: ".
  std::string Why;
};

// Looks up `name` and demands that it be of `kind`: a missing member or a wrong type throws, so
// callers use the result directly. Extra members are not rejected here; Parse's byte-for-byte
// comparison catches them.
const json::Value& Member(const json::Value& object, const char* name, json::Kind kind) {
  const json::Value* value = object.Find(name);
  if (value == nullptr) throw TBadLine{std::string("\"") + name + "\" is missing"};
  if (value->GetKind() != kind) throw TBadLine{std::string("\"") + name + "\" has the wrong type"};
  return *value;
}

// Reads the number's text digit by digit rather than as a floating value, so large sizes keep
// every digit. At most 19 digits keeps the value below 10^19, which fits in uint64_t. A sign,
// fraction or exponent fails the digit test. For example, "123" gives ((0·10+1)·10+2)·10+3 = 123.
uint64_t SizeOf(const json::Value& number) {
  const std::string& text = number.Text();
  uint64_t size = 0;
  if (text.empty() || text.size() > 19) throw TBadLine{"a size is out of range"};
  for (const char c : text) {
    if (c < '0' || c > '9') throw TBadLine{"a size is not a whole number"};
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return size;
}

// Accepts exactly four octal digits, as ModeText writes them: "0755" gives ((0·8+7)·8+5)·8+5 =
// 493, which is 0755.
mode_t ModeOf(const std::string& text) {
  if (text.size() != 4) throw TBadLine{"a mode is not four octal digits"};
  mode_t mode = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') throw TBadLine{"a mode is not four octal digits"};
    mode = mode * 8 + static_cast<mode_t>(c - '0');
  }
  return mode;
}

// Copies a string array member in order, and an empty array gives an empty vector; any element
// that is not a string throws.
std::vector<std::string> Names(const json::Value& line, const char* member) {
  std::vector<std::string> names;
  for (const json::Value& name : Member(line, member, json::Kind::Array).Elements()) {
    if (name.GetKind() != json::Kind::String)
      throw TBadLine{std::string("an element of \"") + member + "\" is not a string"};
    names.push_back(name.Text());
  }
  return names;
}

// Paths in the journal start with "/"; in memory they do not.
std::vector<std::string> Paths(const json::Value& line, const char* member) {
  std::vector<std::string> paths = Names(line, member);
  for (std::string& path : paths) {
    // A path must be "/" followed by at least one character. Stripping the "/" gives the in-memory
    // form, so "/Desk.exe" becomes "Desk.exe" and a bare "/" is rejected.
    if (path.size() < 2 || path.front() != '/') throw TBadLine{"a path does not start with /"};
    path.erase(0, 1);
  }
  return paths;
}

// The inverse of Paths: puts the leading "/" back on each path.
json::Value PathArray(const std::vector<std::string>& paths) {
  json::Value array = json::Value::Array();
  for (const std::string& path : paths) array.Add(Text("/" + path));
  return array;
}

json::Value NameArray(const std::vector<std::string>& names) {
  json::Value array = json::Value::Array();
  for (const std::string& name : names) array.Add(Text(name));
  return array;
}

// Interpret passes only "begun" or "completed" here, so any other value of `kind` is read as
// completed. Only a completed entry reads files and services.
TModuleRecord InterpretModule(const json::Value& line, const std::string& kind) {
  TModuleRecord entry;
  entry.Module = Member(line, "module", json::Kind::String).Text();
  entry.Version = Member(line, "version", json::Kind::String).Text();
  if (kind == "begun") {
    entry.Last = TEntryKind::Begun;
  } else {
    entry.Last = TEntryKind::Completed;
    for (const json::Value& file : Member(line, "files", json::Kind::Array).Elements()) {
      if (!file.IsObject()) throw TBadLine{"a file is not an object"};
      const std::string& path = Member(file, "path", json::Kind::String).Text();
      // The same rule as Paths: "/" and at least one more character, then the "/" is dropped.
      if (path.size() < 2 || path.front() != '/')
        throw TBadLine{"a file path does not start with /"};
      entry.Files.push_back({path.substr(1), SizeOf(Member(file, "size", json::Kind::Number)),
                             ModeOf(Member(file, "mode", json::Kind::String).Text()),
                             Member(file, "sha256", json::Kind::String).Text()});
    }
    entry.Services = Names(line, "services");
  }
  if (entry.Module.empty()) throw TBadLine{"the module name is empty"};
  return entry;
}

// The line as this program writes it; anything else is not ours.
std::string LineOf(const TModuleRecord& entry) {
  return entry.Last == TEntryKind::Begun ? BegunLine(entry.Module, entry.Version)
                                         : CompletedLine(entry);
}

// Applies one journal line to `record`; returns the line as this program
// would have written it.
std::string Interpret(const json::Value& line, TInstallRecord& record) {
  if (!line.IsObject()) throw TBadLine{"not an entry"};
  const std::string& kind = Member(line, "entry", json::Kind::String).Text();
  if (kind == "begun" || kind == "completed") {
    TModuleRecord entry = InterpretModule(line, kind);
    std::string written = LineOf(entry);
    record.Apply(std::move(entry));
    return written;
  }
  if (kind == "transaction") {
    // Transactions cannot nest. Parse never ends a transaction, because only compaction does and
    // it writes a fresh journal, so a journal that holds a second "transaction" line is rejected.
    if (record.Open()) throw TBadLine{"a transaction begins before the last one ended"};
    // Committed starts false; only a following "committed" line sets it.
    TTransaction transaction{Paths(line, "renames"), Paths(line, "backups"), Paths(line, "folders"),
                             Names(line, "stop"),    Names(line, "start"),   false};
    std::string written = TransactionLine(transaction);
    record.ApplyTransaction(std::move(transaction));
    return written;
  }
  if (kind == "committed") {
    // A commit mark needs an open transaction that is not yet committed, so a second mark for the
    // same transaction is rejected.
    if (!record.Open() || record.Open()->Committed)
      throw TBadLine{"a commit mark without an open transaction"};
    record.ApplyCommitted();
    return CommittedLine();
  }
  throw TBadLine{"unknown entry \"" + kind + "\""};
}

// Accepts the current header and the version 1 header only as exact text. Anything else is parsed
// just to pick the message: a header of this format names its version, and any other first line is
// reported as not a record.
void CheckHeader(std::string_view line) {
  // Version 1 records hold module entries only, written the same way.
  if (line == HeaderLine() || line == R"({"format":"orva-install-record","formatVersion":1})")
    return;
  json::Value header;
  try {
    header = json::Parse(line);
  } catch (const std::exception&) {
    throw TBadLine{"it does not start with the record's header"};
  }
  const json::Value* format = header.IsObject() ? header.Find("format") : nullptr;
  const json::Value* version = header.IsObject() ? header.Find("formatVersion") : nullptr;
  if (format != nullptr && format->Text() == kFormatName && version != nullptr)
    throw TBadLine{"its format version " + version->Text() +
                   " is not one this program reads (it reads " +
                   std::to_string(kRecordFormatVersion) + ")"};
  throw TBadLine{"it does not start with the record's header"};
}

}  // namespace

// Parse compares the first line against this exact text, so any change in how json::Write lays out
// the object also changes what Parse accepts.
std::string HeaderLine() {
  json::Value header = json::Value::Object();
  header.Add("format", Text(kFormatName));
  header.Add("formatVersion", json::Value::Number(std::to_string(kRecordFormatVersion)));
  return json::Write(header);
}

std::string BegunLine(const std::string& module, const std::string& version) {
  json::Value line = json::Value::Object();
  line.Add("entry", Text("begun"));
  line.Add("module", Text(module));
  line.Add("version", Text(version));
  return json::Write(line);
}

// The member order here is the order Parse's comparison requires; a line with the same members in
// another order fails to read back. Sizes are written as plain decimal digits, which SizeOf reads
// back exactly.
std::string CompletedLine(const TModuleRecord& module) {
  json::Value line = json::Value::Object();
  line.Add("entry", Text("completed"));
  line.Add("module", Text(module.Module));
  line.Add("version", Text(module.Version));
  json::Value files = json::Value::Array();
  for (const TRecordedFile& file : module.Files) {
    json::Value f = json::Value::Object();
    f.Add("path", Text("/" + file.Path));
    f.Add("size", json::Value::Number(std::to_string(file.Size)));
    f.Add("mode", Text(ModeText(file.Mode)));
    f.Add("sha256", Text(file.Sha256));
    files.Add(std::move(f));
  }
  line.Add("files", std::move(files));
  json::Value services = json::Value::Array();
  for (const std::string& service : module.Services) services.Add(Text(service));
  line.Add("services", std::move(services));
  return json::Write(line);
}

// Empty lists are still written as [], because Paths and Names require every member to be present.
std::string TransactionLine(const TTransaction& transaction) {
  json::Value line = json::Value::Object();
  line.Add("entry", Text("transaction"));
  line.Add("renames", PathArray(transaction.Renames));
  line.Add("backups", PathArray(transaction.Backups));
  line.Add("folders", PathArray(transaction.Folders));
  line.Add("stop", NameArray(transaction.Stop));
  line.Add("start", NameArray(transaction.Start));
  return json::Write(line);
}

std::string CommittedLine() {
  json::Value line = json::Value::Object();
  line.Add("entry", Text("committed"));
  return json::Write(line);
}

TInstallRecord TInstallRecord::Parse(std::string_view text, const std::string& file) {
  TInstallRecord record;
  // Even empty text means a file was there, so Exists is true; only Read's absent-file case
  // returns a record with exists_ false.
  record.exists_ = true;
  if (text.empty()) return record;  // made, nothing written yet
  size_t lineNumber = 0;
  try {
    if (text.size() > kMaxRecordBytes)
      throw TBadLine{"it is larger than " + std::to_string(kMaxRecordBytes >> 20) + " MiB"};
    size_t begin = 0;
    while (begin < text.size()) {
      ++lineNumber;
      const size_t end = text.find('\n', begin);
      // Every entry ends with its line break: a last line without one is an
      // append that a kill cut short. Nothing acted on it (every append is
      // flushed before the run goes on), so it counts as not written, and
      // the next append replaces it.
      if (end == std::string_view::npos) break;
      // The offset just past the last line break seen. For "H\nA\nB" with no final break it stays
      // 4, and TRecordJournal cuts the file back to that length before its first append.
      record.wholeBytes_ = end + 1;
      const std::string_view line = text.substr(begin, end - begin);
      begin = end + 1;
      // The header is compared as raw text, so its exact bytes matter.
      if (lineNumber == 1) {
        CheckHeader(line);
        continue;
      }
      json::Value value;
      try {
        value = json::Parse(line);
      } catch (const std::exception& e) {
        throw TBadLine{e.what()};
      }
      // Rewriting each entry and comparing it with the text read rejects extra members, another
      // member order, other spacing or escapes, and any value that reads back differently.
      if (Interpret(value, record) != line)
        throw TBadLine{"the entry is not written as this program writes it"};
    }
  } catch (const TBadLine& bad) {
    // lineNumber is still 0 only when the size check fails before the first line, so that message
    // names no line.
    throw TRecordError("The record of installed modules " + file + " is damaged" +
                       (lineNumber > 0 ? " at line " + std::to_string(lineNumber) : "") + ": " +
                       bad.Why + ".");
  }
  return record;
}

TInstallRecord TInstallRecord::Read(const os::TRootFolder& root) {
  const std::string file = root.FullPath(kRecordFileName);
  // Never blocking: a FIFO planted in its place must not hang the run.
  const os::posix::UniqueFd fd(sys::OpenAt(root.Folder("", false)->get(), kRecordFileName,
                                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Only an absent file means no record. Any other open failure throws, including the refusal
    // O_NOFOLLOW gives for a link at the name.
    if (errno == ENOENT) return {};
    throw TRecordError("Unable to read the record of installed modules " + file + ": " +
                       os::posix::Reason(errno));
  }
  struct stat st {};
  if (sys::Fstat(fd.get(), &st) != 0)
    throw TRecordError("Unable to read the record of installed modules " + file + ": " +
                       os::posix::Reason(errno));
  if (!S_ISREG(st.st_mode))
    throw TRecordError("The record of installed modules " + file + " is not a regular file.");
  // The fstat size is checked first; the loop checks again because the file can grow while it is
  // read.
  if (static_cast<uint64_t>(st.st_size) > kMaxRecordBytes)
    throw TRecordError("The record of installed modules " + file + " is larger than " +
                       std::to_string(kMaxRecordBytes >> 20) + " MiB.");
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = sys::Read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw TRecordError("Unable to read the record of installed modules " + file + ": " +
                         os::posix::Reason(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxRecordBytes)
      throw TRecordError("The record of installed modules " + file + " is larger than " +
                         std::to_string(kMaxRecordBytes >> 20) + " MiB.");
  }
  return Parse(text, file);
}

TInstallRecord TInstallRecord::ReadRoot(const std::string& path) {
  struct stat st {};
  // A root that does not exist, or whose path runs through a non-folder, holds no record. Other
  // stat failures are left to opening the root.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  std::optional<os::TRootFolder> root;
  try {
    // Errors opening the root become TRecordError, so callers catch one type.
    root.emplace(path);
  } catch (const std::exception& e) {
    throw TRecordError(e.what());
  }
  return Read(*root);
}

const TModuleRecord* TInstallRecord::Find(const std::string& module) const {
  const auto found = modules_.find(module);
  return found == modules_.end() ? nullptr : &found->second;
}

bool TInstallRecord::Incomplete(const std::string& module) const {
  const TModuleRecord* found = Find(module);
  return found != nullptr && found->Incomplete();
}

// A later entry for the same module replaces the earlier one, which is how a module's state
// becomes its last entry. Applying any entry marks the record as existing.
void TInstallRecord::Apply(TModuleRecord entry) {
  exists_ = true;
  std::string key = entry.Module;
  modules_[std::move(key)] = std::move(entry);
}

void TInstallRecord::ApplyTransaction(TTransaction transaction) {
  exists_ = true;
  // A full copy of modules_ at this point. CloseTransaction(true) restores it, dropping every
  // entry applied since, such as the "begun" entries that follow the transaction.
  before_ = modules_;
  open_ = std::move(transaction);
}

void TInstallRecord::ApplyCommitted() {
  // Without an open transaction this does nothing; Parse rejects such a mark before it gets here.
  if (open_) open_->Committed = true;
}

void TInstallRecord::CloseTransaction(bool rolledBack) {
  if (!open_) return;
  // When not rolled back, modules_ keeps the entries applied after the transaction opened.
  if (rolledBack) modules_ = before_;
  before_.clear();
  open_.reset();
}

std::string TInstallRecord::Text() const {
  std::string text = HeaderLine() + "\n";
  // modules_ is a std::map, so the compacted journal lists modules sorted by name; open_ and
  // before_ are left out.
  for (const auto& [name, module] : modules_) text += LineOf(module) + "\n";
  return text;
}

}  // namespace orva::record
