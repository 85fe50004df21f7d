/*
 * Turns the progress table's row traces and the run's error entries into the completion page's
 * outcome. FinalState reads a row's state from its last status. ReadRunOutcome ties error entries
 * to rows by their closing "( description )", and each entry serves at most one row. RootRelative
 * shortens the paths in messages and in listed entries.
 */
#include "app/wizard/run_outcome.h"

#include <algorithm>

#include "api/rest_request.h"
#include "installer/description.h"
#include "installer/install_manager.h"
#include "installer/row_wording.h"
#include "installer/text/rtf_reader.h"

namespace orva::wizard {
namespace {

bool Has(const std::vector<int32_t>& course, int32_t status) {
  return std::find(course.begin(), course.end(), status) != course.end();
}

TFinalState FinalState(const TRowTrace& row) {
  // A row with no status counts as unfinished; so does one whose last status is none of those
  // below, such as a percentage.
  if (row.Course.empty()) return TFinalState::Unfinished;
  switch (row.Course.back()) {
    case STATUS_FAILED:
      return TFinalState::Failed;
    case STATUS_CANCELLED:
      return TFinalState::Cancelled;
    case STATUS_DONE:
      if (row.Kept) return TFinalState::Kept;
      // A row with work was queued first; one without was done from the plan.
      return Has(row.Course, STATUS_QUEUED) ? TFinalState::Installed : TFinalState::UpToDate;
    default:
      return TFinalState::Unfinished;
  }
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Only trailing spaces go; leading ones stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string StateWords(TFinalState state) {
  // The wording table words a row's state; each final state is one phase.
  TRowState row;
  switch (state) {
    case TFinalState::Installed:
      row.Phase = TRowPhase::Done;
      break;
    case TFinalState::UpToDate:
      row.Phase = TRowPhase::UpToDate;
      break;
    case TFinalState::Kept:
      row.Phase = TRowPhase::Kept;
      break;
    case TFinalState::Failed:
      row.Phase = TRowPhase::Failed;
      break;
    case TFinalState::Cancelled:
      row.Phase = TRowPhase::Cancelled;
      break;
    case TFinalState::Unfinished:
      row.Phase = TRowPhase::Queued;
      break;
  }
  return DetailsStateWords(row);
}

std::string StepWords(TRowStep step) { return DetailsStepWords(step); }

std::string RootRelative(std::string text, const std::string& root) {
  if (root.empty()) return text;
  std::string prefix = root;
  // Root "/opt/orva" makes the prefix "/opt/orva/", and "cannot open /opt/orva/bin/a.so" becomes
  // "cannot open bin/a.so".
  if (prefix.back() != '/') prefix += '/';
  // As it stands in plain text and as it stands in an RTF entry.
  for (const std::string& form : {prefix, EscapeRtfText(prefix)}) {
    // The search resumes at the same place after each erase, so prefixes that follow one another
    // are all taken off.
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at))
      text.erase(at, form.size());
  }
  return text;
}

TRunOutcome ReadRunOutcome(const std::vector<TRowTrace>& rows,
                           const std::vector<std::string>& errors, const std::string& root) {
  TRunOutcome outcome;
  std::vector<std::string> plain;
  for (const std::string& entry : errors) plain.push_back(text::RtfToPlainText(entry));
  // A cancel note starts with the abort text and " ( ", and it belongs to a row only when it also
  // ends with that row's "( description )".
  const std::string aborted = std::string(api::kOperationAborted) + " ( ";
  std::vector<bool> used(errors.size(), false);     // not listed
  std::vector<bool> claimed(errors.size(), false);  // a failed row's message

  for (const TRowTrace& row : rows) {
    // The trimmed description also forms entryEnd, the suffix that ties an error entry to this
    // row.
    TRowOutcome shown{Trimmed(row.Description), row.Type, FinalState(row), {}, {}, {}};
    const std::string entryEnd = "( " + shown.Module + " )";
    if (shown.State == TFinalState::Cancelled || shown.State == TFinalState::Failed) {
      // The run's cancel reached its transfer: that note is not its error,
      // and the row ends cancelled (its last status may still be on its way).
      for (size_t i = 0; i < plain.size(); ++i) {
        if (!used[i] && plain[i].starts_with(aborted) && EndsWith(plain[i], entryEnd)) {
          used[i] = true;
          // A failed row with a cancel note becomes cancelled, and so skips the message search
          // below.
          shown.State = TFinalState::Cancelled;
          break;
        }
      }
    }
    if (shown.State == TFinalState::Failed) {
      if (row.FailedAt) shown.Step = StepWords(*row.FailedAt);
      shown.Address = row.Address;
      for (size_t i = 0; i < plain.size(); ++i) {
        // Takes the first entry with this row's suffix that is neither a cancel note nor another
        // row's message; two rows with the same description take successive entries.
        if (used[i] || claimed[i] || !EndsWith(plain[i], entryEnd)) continue;
        claimed[i] = true;
        shown.Message =
            RootRelative(Trimmed(plain[i].substr(0, plain[i].size() - entryEnd.size())), root);
        break;
      }
    }
    switch (shown.State) {
      case TFinalState::Installed:
        ++outcome.Installed;
        break;
      case TFinalState::UpToDate:
        ++outcome.UpToDate;
        break;
      case TFinalState::Kept:
        ++outcome.Kept;
        break;
      case TFinalState::Failed:
        ++outcome.Failed;
        break;
      case TFinalState::Cancelled:
        ++outcome.Cancelled;
        break;
      // Unfinished rows stay in Rows but count in no total.
      case TFinalState::Unfinished:
        break;
    }
    outcome.Rows.push_back(std::move(shown));
  }
  for (size_t i = 0; i < errors.size(); ++i)
    if (!used[i]) outcome.ListedErrors.push_back(RootRelative(errors[i], root));
  return outcome;
}

std::string SummaryText(const TRunOutcome& outcome) {
  return std::to_string(outcome.Installed) + " installed, " + std::to_string(outcome.UpToDate) +
         " up to date, " + std::to_string(outcome.Kept) + " kept, " +
         std::to_string(outcome.Failed) + " failed, " + std::to_string(outcome.Cancelled) +
         " cancelled";
}

}  // namespace orva::wizard
