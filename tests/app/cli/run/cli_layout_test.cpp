// Offline layouts end to end: `mirror pull` copies a mirror into a folder,
// `run`, `list` and `catalogue` install and read from the folder with the
// mirror gone, a second pull transfers no module file, and the folder's
// copies are held to the catalogue's digests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "api/rest_request.h"
#include "installer/file_digest.h"
#include "json/json_reader.h"
#include "tests/app/cli/run/cli_run_fixture.h"
#include "tests/support/http/resumable_file.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class CliLayoutTest : public CliRunTest {
 protected:
  // Every module but Charts carries the digest of what the mirror serves;
  // Charts comes from a server that knows ETags instead.
  void PublishWithDigests() {
    for (CatalogueEntry& e : catalogue_) {
      if (e.name == "Charts") continue;
      const fs::path body = Dir() / ("digest-" + e.name);
      std::ofstream(body, std::ios::binary) << e.name << " contents";
      e.extra += R"(,"sha256":")" + FileSha256(body.string()) + "\"";
    }
    Publish();
    server_.Route("/files/Charts.dll", charts_.Handler());
    server_.Route("/download/orvadll/meta.json.minisig",
                  HttpResponse::Text("untrusted comment: test signature\nRWQ=\n"));
  }

  ChildResult Pull(const fs::path& layout, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"mirror",   "pull",    "--deployment", DeploymentPath().string(),
                                  "--mirror", "working", "--to",         layout.string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunOrvaInstall(args, Dir());
  }

  ChildResult RunFrom(const fs::path& layout, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{
        "run",    "--deployment", DeploymentPath().string(), "--mirror", layout.string(),
        "--main", "Desk",         "--no-db-check",           "--report", ReportPath().string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunOrvaInstall(args, Dir());
  }

  size_t FileRequests() const {
    size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.Path.starts_with("/files/") ? 1 : 0;
    return n;
  }

  ResumableFile charts_{"Charts contents"};
};

TEST_F(CliLayoutTest, PulledLayoutInstallsWithTheMirrorGone) {
  PublishWithDigests();
  const fs::path layout = Dir() / "layout";
  const ChildResult first = Pull(layout);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("fetched " + server_.Url("/files/Desk.exe")));
  const size_t requestsAfterFirst = FileRequests();
  EXPECT_EQ(requestsAfterFirst, 7u);  // every file once, the hidden module's too

  // The catalogue and its signature as served, each module file by host and path.
  const std::string host = "127.0.0.1_" + std::to_string(server_.Port());
  EXPECT_EQ(ReadFile(layout / "files" / host / "download/orvadll/meta.json"),
            api::RestRequest(std::make_shared<api::THttpClient>())
                ->Ref()
                .Get(server_.Url("/download/orvadll/meta.json"), {}));
  EXPECT_TRUE(fs::exists(layout / "files" / host / "download/orvadll/meta.json.minisig"));
  EXPECT_EQ(ReadFile(layout / "files" / host / "files/Desk.exe"), "Desk contents");

  // Nothing changed: no module file travels again; Charts is asked for with
  // its ETag and answered "not modified".
  const ChildResult second = Pull(layout);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("7 unchanged"));
  EXPECT_THAT(second.out, Not(HasSubstr("fetched " + server_.Url("/files/"))));
  EXPECT_EQ(FileRequests(), requestsAfterFirst + 1);
  ASSERT_EQ(charts_.Served().size(), 2u);
  EXPECT_EQ(charts_.Served()[1].IfRange, std::nullopt);
  EXPECT_EQ(charts_.Served()[1].Status, 304);

  server_.Stop();
  const ChildResult run = RunFrom(layout, {"--module", "Charts"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReportOutcome(Report()), "success");
  EXPECT_THAT(Installed(),
              ElementsAre("Charts.dll", "Desk.exe", "Log.fdb", "LogViewer.exe", "Reports.dll"));
  EXPECT_EQ(ReadFile(Root() / "Charts.dll"), "Charts contents");
  EXPECT_TRUE(TempFiles().empty());

  // list and catalogue read the same folder.
  const ChildResult list = RunOrvaInstall(
      {"list", "--deployment", DeploymentPath().string(), "--mirror", layout.string()}, Dir());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("Charts"));
  const ChildResult catalogue = RunOrvaInstall({"catalogue", "--mirror", layout.string()}, Dir());
  EXPECT_EQ(catalogue.status, 0) << catalogue.err;
  EXPECT_THAT(catalogue.out, HasSubstr("Front desk"));
}

TEST_F(CliLayoutTest, LayoutCopiesAreHeldToTheCatalogue) {
  PublishWithDigests();
  const fs::path layout = Dir() / "layout";
  // Only what a run of Desk needs: Charts is optional and not named.
  ASSERT_EQ(Pull(layout, {"--main", "Desk"}).status, 0);
  const std::string host = "127.0.0.1_" + std::to_string(server_.Port());
  EXPECT_FALSE(fs::exists(layout / "files" / host / "files/Charts.dll"));
  EXPECT_FALSE(fs::exists(layout / "files" / host / "files/Back.exe"));
  server_.Stop();

  // A URL the layout has no copy of fails its row, naming the URL.
  ChildResult run = RunFrom(layout, {"--module", "Charts"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(ReportErrors(Report()),
              Contains(HasSubstr("holds no copy of " + server_.Url("/files/Charts.dll"))));

  // A copy changed in the layout fails its digest.
  fs::remove_all(Root());
  const fs::path desk = layout / "files" / host / "files/Desk.exe";
  std::string bytes = ReadFile(desk);
  bytes[0] ^= 0x20;
  std::ofstream(desk, std::ios::binary | std::ios::trunc) << bytes;
  run = RunFrom(layout);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(ReportErrors(Report()), Contains(HasSubstr("does not match its SHA-256")));
  EXPECT_FALSE(fs::exists(Root() / "Desk.exe"));  // a damaged copy never reaches the root
}

// A FIFO in place of a copy would block a reader for ever, with the root's
// lock held: it is never opened blocking, and its row fails naming it.
TEST_F(CliLayoutTest, ACopyThatIsAFifoFailsItsRowAtOnce) {
  PublishWithDigests();
  const fs::path layout = Dir() / "layout";
  ASSERT_EQ(Pull(layout, {"--main", "Desk"}).status, 0);
  server_.Stop();
  const std::string host = "127.0.0.1_" + std::to_string(server_.Port());
  const fs::path desk = layout / "files" / host / "files/Desk.exe";
  fs::remove(desk);
  ASSERT_EQ(::mkfifo(desk.c_str(), 0600), 0);
  const ChildResult run = RunFrom(layout);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(
      ReportErrors(Report()),
      Contains(HasSubstr("Cannot read " + desk.string() + " (the offline layout's copy of " +
                         server_.Url("/files/Desk.exe") + "): it is a FIFO, not a file")));
  EXPECT_FALSE(fs::exists(Root() / "Desk.exe"));
}

TEST_F(CliLayoutTest, RebasedCatalogueAddressesTheLayoutsCopies) {
  PublishWithDigests();
  const fs::path layout = Dir() / "layout";
  ASSERT_EQ(Pull(layout, {"--rebase", "https://branch.example/orva/"}).status, 0);
  const json::Value doc = json::Parse(ReadFile(layout / "download/orvadll/meta.json"));
  const std::string host = "127.0.0.1_" + std::to_string(server_.Port());
  ASSERT_NE(doc.Find("modules"), nullptr);
  std::vector<std::string> urls;
  for (const json::Value& m : doc.Find("modules")->Elements())
    urls.push_back(m.Find("url")->Text());
  EXPECT_EQ(urls.front(), "https://branch.example/orva/files/" + host + "/files/Desk.exe");
  EXPECT_EQ(doc.Find("emptyDB")->Find("url")->Text(),
            "https://branch.example/orva/files/" + host + "/files/Log.fdb");
  // Everything but the addresses is as served.
  EXPECT_EQ(doc.Find("modules")->Elements().front().Find("sha256")->Text().size(), 64u);
}

TEST_F(CliLayoutTest, FolderWithoutLayoutIsAUsageError) {
  Publish();
  fs::create_directories(Dir() / "empty");
  const ChildResult run = RunFrom(Dir() / "empty");
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("is not an offline layout"));
}

}  // namespace
}  // namespace orva::test
