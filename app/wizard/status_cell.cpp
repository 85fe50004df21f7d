/*
 * Reads a status cell as an integer and picks the progress bar or the status icon from it;
 * StatusWords words the same integer.
 */
#include "app/wizard/status_cell.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "installer/row_wording.h"

namespace orva::wizard {

int32_t StatusTextToInt(std::string_view text) {
  // from_chars takes no leading plus, so it is stripped here; "+-5" gives 0, and a lone "+" leaves
  // empty text, which also gives 0.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return 0;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

int32_t StatusIconIndex(int32_t code) {
  switch (code) {
    case 202:
      return 4;
    case 200:
      return 5;
    case 501:
      return 6;
    case 203:
      return 7;
    case 404:
      return 8;
    default:
      return -1;
  }
}

TStatusCellProperties DIViewStatusGetProperties(const TCellValue& value) {
  TStatusCellProperties result;
  if (const auto* number = std::get_if<int32_t>(&value)) {
    result.Value = *number;
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    result.Value = StatusTextToInt(*text);
  }
  // Negative values take the bar too and show as 0; 250 gives the icon editor with index -1.
  if (result.Value <= 100) {
    result.Editor = TStatusEditor::DownloadStatusProgressBar;
    result.BarValue = std::clamp(result.Value, 0, 100);
  } else {
    result.Editor = TStatusEditor::DownloadStatusImageComboBox;
    result.IconIndex = StatusIconIndex(result.Value);
  }
  return result;
}

std::string StatusWords(const TCellValue& value) {
  return GridStatusWords(DIViewStatusGetProperties(value).Value);
}

}  // namespace orva::wizard
