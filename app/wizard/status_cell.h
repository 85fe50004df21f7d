// How the progress grid shows a row's status cell: a download progress bar for
// values up to 100, otherwise the icon of a status code. The choice is made
// afresh every time the cell is painted, so a row switches from bar to icon as
// soon as its value changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/progress_view.h"

namespace orva::wizard {

enum class TStatusEditor {
  DownloadStatusProgressBar,   // a bar from 0 to 100
  DownloadStatusImageComboBox  // an icon only, right-aligned
};

struct TStatusCellProperties {
  TStatusEditor Editor = TStatusEditor::DownloadStatusProgressBar;
  int32_t Value = 0;       // the cell read as an integer (0 for empty or non-numeric)
  int32_t BarValue = 0;    // Value limited to 0..100, for the bar
  int32_t IconIndex = -1;  // index into the grid icons, -1 for none
};

// The cell's text as an integer: optional sign and decimal digits only;
// anything else, the empty text and values beyond 32 bits give 0.
int32_t StatusTextToInt(std::string_view text);

// The icon of a status code: 202, 200, 501, 203, 404 give 4, 5, 6, 7, 8; other
// values give -1.
int32_t StatusIconIndex(int32_t code);

// The status in words, for those who cannot see the icon or the bar:
// "Downloading, 40%", "Queued", "Working", "Done", "Failed", "Cancelled";
// empty for a code without an icon (GridStatusWords, row_wording.h).
std::string StatusWords(const TCellValue& value);

// The per-cell choice for the status column.
TStatusCellProperties DIViewStatusGetProperties(const TCellValue& value);

}  // namespace orva::wizard
