/*
 * Decides how to recover from the record's open transaction. With no transaction, only a leftover
 * staging area is dropped. An uncommitted transaction has its files rolled back, and a committed
 * one is kept. In both transaction cases, the stopped services that had been running are started,
 * the area is removed and the journal's transaction is closed. The result carries a one-sentence
 * summary.
 */
#include "installer/transaction/recovery.h"

#include <set>
#include <vector>

#include "core/ascii.h"
#include "installer/module_files.h"
#include "installer/record/record_journal.h"
#include "installer/transaction/transaction_area.h"

namespace orva::transaction {
namespace {

// Starts each service; returns those that run afterwards.
std::vector<std::string> StartAll(const std::vector<std::string>& services,
                                  os::IOperatingSystem& system) {
  // Whether each start worked is judged afterwards from the active service list, not from these
  // calls.
  for (const std::string& name : services) system.ServiceStart("", name);
  std::vector<std::string> active;
  system.ServiceGetList("", os::SERVICE_WIN32, os::SERVICE_ACTIVE, active);
  const std::set<std::string> running(active.begin(), active.end());
  std::vector<std::string> started;
  // The name looked up is trimmed and lower-cased first, so " Svc " is sought as "svc".
  for (const std::string& name : services)
    if (running.count(ascii::ToLower(TrimText(name))) != 0) started.push_back(name);
  return started;
}

std::string ServicesNote(const std::vector<std::string>& services) {
  if (services.empty()) return {};
  std::string text = "; services started again: ";
  for (size_t i = 0; i < services.size(); ++i) text += (i > 0 ? ", " : "") + services[i];
  return text;
}

}  // namespace

TRecovery Recover(const os::TRootFolder& root, os::IOperatingSystem& system) {
  record::TRecordJournal journal(root);
  const std::optional<record::TTransaction>& open = journal.Found().Open();
  if (!open) {
    // No transaction and no area gives Nothing with an empty summary.
    if (!RemoveArea(root)) return {};
    return {TRecoveryAction::Discarded,
            "The staging area of an interrupted update was removed; nothing under the root had "
            "been changed."};
  }
  if (!open->Committed) {
    // Files are restored before any service starts, so the services start on the old files.
    const size_t restored = RollBack(root, *open);
    const std::vector<std::string> started = StartAll(open->Start, system);
    RemoveArea(root);
    // True asks the journal to make the record say again what it said before the transaction; the
    // committed branch passes false to keep what the run wrote. The area is removed first, so a
    // kill between the two steps leaves an open transaction that the next recovery handles again.
    journal.CloseTransaction(true);
    return {TRecoveryAction::RolledBack,
            "An interrupted update was rolled back: " + std::to_string(restored) +
                " replaced files restored" + ServicesNote(started) + "."};
  }
  const std::vector<std::string> started = StartAll(open->Start, system);
  RemoveArea(root);
  journal.CloseTransaction(false);
  return {TRecoveryAction::RolledForward,
          "An interrupted update was finished: its files were in place" + ServicesNote(started) +
              "; modules whose set-up had not finished are installed again by the next run."};
}

}  // namespace orva::transaction
