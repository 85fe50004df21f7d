// A server that answers a module download with something other than the file
// asked for: a resumed range spliced from another version, part of the file
// to a request for all of it, a content coding nobody asked for, a body
// shorter than announced. None of them may leave a file under the root that
// is not the module, with or without a sha256 in the catalogue: the
// transfer's own checks hold even where no digest would catch the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "api/rest_request.h"
#include "catalogue/meta_global.h"
#include "installer/file_digest.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/http/resumable_file.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 12800;

std::string Bytes(char first) {
  std::string s(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

struct ServerFault {
  const char* Name;
  // Routes /files/lib.dll on `server`; `file` serves the two versions.
  std::function<void(HttpFixture& server, ResumableFile& file)> Serve;
  const char* Cause;  // in the row's error; nullptr: the run succeeds
};

class ServerFaultTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    api::TClientSettings quick;
    quick.RetryDelayMaxSeconds = 0;  // a retry starts at once
    session_.SetHttpClient(std::make_shared<api::THttpClient>(quick));
  }
};

const std::string kOld = Bytes('a');  // what the mirror first serves
const std::string kNew = Bytes('A');  // what it serves once the file changed

HttpResponse Whole(std::string body) {
  return HttpResponse::Text(std::move(body), "application/octet-stream");
}

const ServerFault kFaults[] = {
    {"SpliceAfterTheFileChanged",
     [](HttpFixture& server, ResumableFile& file) {
       // The first answer breaks off; the retry's If-Range names the old
       // ETag, and the server answers the range from the new file anyway.
       RangeFault cut;
       cut.ResetAfter = kSize / 2;
       RangeFault splice;
       splice.ChangedBody = kNew;
       splice.IgnoreIfRange = true;
       file.Plan({cut, splice});
       server.Route("/files/lib.dll", file.Handler());
     },
     nullptr},
    {"PartToAPlainRequest",
     [](HttpFixture& server, ResumableFile&) {
       HttpResponse r = Whole(kNew.substr(0, kSize / 2));
       r.Status = 206;
       r.Reason = "Partial Content";
       r.Headers.emplace_back("Content-Range", "bytes 0-6399/12800");
       server.Route("/files/lib.dll", r);
     },
     "206 Partial Content, Content-Range: bytes 0-6399/12800"},
    {"UnrequestedGzip",
     [](HttpFixture& server, ResumableFile&) {
       HttpResponse r = Whole("\x1f\x8b\x08 not the module");
       r.Headers.emplace_back("Content-Encoding", "gzip");
       server.Route("/files/lib.dll", r);
     },
     "Content-Encoding \"gzip\", which the request did not ask for"},
    {"BodyShorterThanAnnounced",
     [](HttpFixture& server, ResumableFile&) {
       // In chunks, which libcurl does not hold to the Content-Length.
       HttpResponse r = Whole(kNew.substr(0, kSize / 2));
       r.Framing = HttpResponse::BodyFraming::Chunked;
       r.Headers.emplace_back("Content-Length", std::to_string(kSize));
       server.Route("/files/lib.dll", r);
     },
     "announced 12800 bytes (Content-Length) but sent 6400"},
};

TEST_F(ServerFaultTest, OnlyTheWholeFileAsServedIsEverPlaced) {
  const std::string newDigest = [&] {
    const fs::path body = WriteFile("new.bin", kNew);
    return FileSha256(body.string());
  }();
  for (const ServerFault& fault : kFaults) {
    for (const bool digest : {false, true}) {
      SCOPED_TRACE(std::string(fault.Name) + (digest ? " with sha256" : " without sha256"));
      fs::remove(Root() / "lib.dll");
      ResumableFile file(kOld);
      fault.Serve(server_, file);
      TModuleInfo m = Served("lib", "module", "unused", "");
      m.url = server_.Url("/files/lib.dll");
      if (digest) m.sha256 = newDigest;
      Meta.Modules = {m};
      callbacks_ = 0;

      Run({0});

      if (fault.Cause == nullptr) {
        EXPECT_EQ(RowCourse(0).back(), 200);
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        EXPECT_EQ(ReadFile(Root() / "lib.dll"), kNew) << "not the new file as a whole";
        // Resumed once against the old ETag, then started over from byte 0.
        const std::vector<ServedRequest> served = file.Served();
        ASSERT_EQ(served.size(), 3u);
        EXPECT_EQ(served[1].IfRange, "\"v1\"");
        EXPECT_EQ(served[2].Range, std::nullopt);
      } else {
        EXPECT_EQ(RowCourse(0).back(), 501);
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find(fault.Cause), std::string::npos) << errors_[0];
        EXPECT_FALSE(fs::exists(Root() / "lib.dll"));
      }
      EXPECT_TRUE(fs::is_empty(Temp())) << "temporary file left behind";
    }
  }
}

}  // namespace
}  // namespace orva::test
