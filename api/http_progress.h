// Download progress as a percentage. A transfer is announced with its
// expected total (0 when the response does not declare one; a declared one is
// passed on to the length callback), then reported
// after every piece with the running byte count, then ended, also when it
// ends by an error. The callback runs synchronously on the transferring
// thread; it may throw to end the transfer.
#pragma once

#include <cstdint>
#include <string>

#include "api/rest_request.h"

namespace orva::api {

// Count / Total x 100, rounded to nearest with exact halves to the even
// neighbour; not clamped to 100 (saturated only at the int32 range).
// Total must not be 0.
int32_t ProgressPercent(int64_t Count, int64_t Total);

class TIdHttpProgress {
 public:
  TIdHttpProgress() = default;

  const TProgressEvent& ProgEvent() const { return FEvent; }
  void SetProgEvent(TProgressEvent Event) { FEvent = std::move(Event); }
  void SetLengthEvent(TLengthEvent Event) { FLengthEvent = std::move(Event); }
  int64_t BytesToTransfer() const { return FBytesToTransfer; }

  void HTTPWorkBegin(int64_t AWorkCountMax);
  // Reports once per piece, repeated values included; silent when no total
  // was announced.
  void HTTPWork(int64_t AWorkCount);
  // Always reports 100.
  void HTTPWorkEnd();

 private:
  TProgressEvent FEvent;
  TLengthEvent FLengthEvent;
  int64_t FBytesToTransfer = 0;
};

// Ends a transfer's progress whatever became of the transfer. A raise of the
// callback replaces `Failure`, the transfer's failure so far ("" for none).
void EndProgress(TIdHttpProgress& Progress, std::string& Failure);

}  // namespace orva::api
