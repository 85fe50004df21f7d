// A file served the way a real web server serves it, Range, If-Range and
// If-None-Match included, that can misbehave on chosen requests: cut the body short with a
// reset, ignore the range, change the file (and its ETag), or answer a status
// such as 503 with Retry-After. Every request is logged with what it got.
//
//   ResumableFile file(body);
//   file.Plan({{.ResetAfter = 1000}, {.ResetAfter = 1000}});  // first two requests
//   server.Route("/files/big.bin", file.Handler());
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http/http_fixture.h"

namespace orva::test {

struct RangeFault {
  std::optional<size_t> ResetAfter;  // body bytes sent before a reset
  bool IgnoreRange = false;          // answer 200 with the whole body
  bool WrongRange = false;           // answer a range from byte 0, whatever was asked
  bool IgnoreIfRange = false;  // serve the range asked for even when If-Range names another version
  // From this request on, the file is `ChangedBody` with another ETag.
  std::optional<std::string> ChangedBody;
  int Status = 0;          // answer this status instead of the file
  std::string RetryAfter;  // with that status, when not empty
};

struct ServedRequest {
  std::optional<std::string> Range;
  std::optional<std::string> IfRange;
  int Status = 0;
  size_t BodyBytes = 0;  // bytes of the body actually sent
};

class ResumableFile {
 public:
  explicit ResumableFile(std::string body);

  // Faults of the first requests, in order; later requests are served well.
  void Plan(std::vector<RangeFault> faults);
  HttpHandler Handler();

  std::string ETag() const;
  std::vector<ServedRequest> Served() const;
  size_t BodyBytesSent() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::string body;
    int version = 1;
    std::vector<RangeFault> plan;
    std::vector<ServedRequest> served;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orva::test
