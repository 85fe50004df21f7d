/*
 * Turns a row's state into the words every front end shows: the console and log word and line, the
 * run report's fields, and the wizard's status cell and details. RowWord is the base that RowLine
 * and ReportWords build on. ReportWords also takes the plan's action, and FailureAddress decides
 * when a download address is shown. Version and address texts pass through
 * WithoutControlCharacters before they join a line.
 */
#include "installer/row_wording.h"

#include <algorithm>

#include "installer/text/printable.h"

namespace orva {
namespace {

// An empty version reads as "no version"; any other has its control characters removed before it
// can reach a terminal.
std::string Shown(const std::string& version) {
  return version.empty() ? std::string("no version") : text::WithoutControlCharacters(version);
}

}  // namespace

std::string_view RowWord(const TRowState& state) {
  switch (state.Phase) {
    case TRowPhase::Queued:
      return "queued";
    case TRowPhase::Downloading:
      // Without a percent the transfer is still on its start, so it says "working".
      return state.Percent ? "downloading" : "working";
    case TRowPhase::Staged:
      return "staged";
    case TRowPhase::Placing:
    case TRowPhase::Unpacking:
    case TRowPhase::SettingUp:
    case TRowPhase::InstallingService:
    case TRowPhase::StartingService:
      // A staged row's later steps are still told as staged, as they always were.
      return state.FilesStaged ? "staged" : "working";
    case TRowPhase::Done:
    case TRowPhase::UpToDate:
      return "done";
    case TRowPhase::Kept:
      return "kept";
    case TRowPhase::Failed:
      return "failed";
    case TRowPhase::Cancelled:
      return "cancelled";
  }
  return "working";
}

std::string KeptVersions(const TRowState& state) {
  return "(" + Shown(state.InstalledVersion) + ", catalogue " + Shown(state.CatalogueVersion) + ")";
}

std::string FailureAddress(const TRowState& state) {
  // Only a row that failed at its transfer step names an address; every other state yields an
  // empty string, which RowLine takes as no address.
  if (state.Phase != TRowPhase::Failed || state.Step != TRowStep::Transfer) return {};
  return text::WithoutControlCharacters(state.Address);
}

std::string RowLine(const std::string& type, const std::string& description,
                    const TRowState& state) {
  std::string line = type + " " + description + ": " + std::string(RowWord(state));
  // Example: a kept row with installed "1.2" and catalogue "1.3" gives "<type> <description>: kept
  // (1.2, catalogue 1.3)".
  if (state.Phase == TRowPhase::Kept) line += " " + KeptVersions(state);
  if (const std::string address = FailureAddress(state); !address.empty())
    line += " (" + address + ")";
  return line;
}

std::string RetryLine(const std::string& type, const std::string& description, int32_t retry,
                      int32_t retries, const std::string& reason) {
  return type + " " + description + ": retry " + std::to_string(retry) + " of " +
         std::to_string(retries) + " after: " + reason;
}

TReportWords ReportWords(const TRowState& state, std::string_view action) {
  TReportWords words;
  // Status, StatusWord and Address are set for every phase; Step is filled only for a failed row
  // and stays empty otherwise.
  words.Status = GridStatus(state);
  words.StatusWord = RowWord(state);
  words.Address = FailureAddress(state);
  switch (state.Phase) {
    case TRowPhase::Kept:
      words.State = "kept";
      break;
    case TRowPhase::Failed:
      words.State = "failed";
      words.Step = RowStepWord(state.Step);
      break;
    case TRowPhase::Cancelled:
      words.State = "cancelled";
      break;
    // Example: action "update" gives "updated", "kept" stays "kept", and an empty or unknown
    // action gives "up-to-date".
    case TRowPhase::Done:
    case TRowPhase::UpToDate:
      // The plan tells what a row that ended well did.
      if (action == "install")
        words.State = "installed";
      else if (action == "update")
        words.State = "updated";
      else if (action == "skipped" || action == "kept")
        words.State = std::string(action);
      else
        words.State = "up-to-date";
      break;
    // Queued and every phase of work reach here: the row has not ended.
    default:
      words.State = "not-started";
      break;
  }
  return words;
}

std::string GridStatusWords(int32_t code) {
  // Any code up to 100 is a percent; the clamp turns a negative one into 0, so -3 reads
  // "Downloading, 0%".
  if (code <= 100) return "Downloading, " + std::to_string(std::clamp(code, 0, 100)) + "%";
  switch (code) {
    case STATUS_QUEUED:
      return "Queued";
    case STATUS_WORKING:
      return "Working";
    case STATUS_DONE:
      return "Done";
    case STATUS_FAILED:
      return "Failed";
    case STATUS_CANCELLED:
      return "Cancelled";
    default:
      // A code above 100 that no status constant names has no words.
      return {};
  }
}

std::string GridWords(const TRowState& state) { return GridStatusWords(GridStatus(state)); }

std::string DetailsStateWords(const TRowState& state) {
  switch (state.Phase) {
    case TRowPhase::Done:
      return "installed";
    case TRowPhase::UpToDate:
      return "up to date";
    case TRowPhase::Kept:
      return "kept";
    case TRowPhase::Failed:
      return "failed";
    case TRowPhase::Cancelled:
      return "cancelled";
    default:
      // Queued and every phase of work: the row has not ended.
      return "not finished";
  }
}

std::string DetailsStepWords(TRowStep step) {
  switch (step) {
    case TRowStep::Transfer:
      return "download";
    case TRowStep::Placing:
      return "placing the file";
    case TRowStep::Unpacking:
      return "unpacking";
    case TRowStep::Setup:
      return "running the set-up program";
    case TRowStep::Service:
      return "installing the service";
  }
  // Reached only for a value outside the enum's named steps.
  return {};
}

}  // namespace orva
