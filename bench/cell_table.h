// A progress view for the benchmarks: keeps the cells as the grid would, with
// no drawing, so a run costs only what the engine itself does.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "installer/install_manager.h"

namespace orva::bench {

class TCellTable final : public IProgressView {
 public:
  int32_t RecordCount() const override { return count_; }
  void SetRecordCount(int32_t count) override { count_ = count; }
  TCellValue Value(int32_t r, int32_t c) const override {
    const auto found = cells_.find({r, c});
    return found == cells_.end() ? TCellValue{} : found->second;
  }
  void SetValue(int32_t r, int32_t c, const TCellValue& v) override { cells_[{r, c}] = v; }

  // How many rows have `status` in their status cell.
  int Rows(int32_t status) const {
    int n = 0;
    for (int32_t r = 0; r < count_; ++r)
      if (Value(r, ColumnMap.Status) == TCellValue{status}) ++n;
    return n;
  }
  void Reset() {
    count_ = 0;
    cells_.clear();
  }

 private:
  int32_t count_ = 0;
  std::map<std::pair<int32_t, int32_t>, TCellValue> cells_;
};

}  // namespace orva::bench
