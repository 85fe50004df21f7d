// Signed catalogues in the wizard: with a catalogue key in the deployment
// settings, a catalogue that fails its checks is shown in an error box on the
// mirror page and nothing of it is taken; a good one is installed, and only
// then is its signing time recorded under the install root.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/wizard/main_frm.h"
#include "catalogue/meta_global.h"
#include "catalogue/meta_json.h"
#include "installer/catalogue_state.h"
#include "installer/install_manager.h"
#include "integrity/minisign.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/minisign_tool.h"
#include "wizard_fixture.h"

namespace orva::wizard::test {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpResponse;

// "core bytes", whose SHA-256 the catalogue carries.
constexpr const char* kCoreSha256 =
    "87e6b11a2596f9b1ecb61c5e13a1790141e90d33dfeb87827af59076914b1ba5";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

class WizardSignedTest : public QObject {
  Q_OBJECT

 private slots:
  // Three bad publications are tried in turn on the mirror page, and then the original catalogue
  // is installed for real.
  void refusalsAreErrorBoxesOnTheMirrorPage() {
    // Signing needs the external minisign tool, so without it the test is skipped rather than
    // failed.
    if (!orva::test::MinisignAvailable()) QSKIP("the minisign binary is not installed");
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const orva::test::MinisignKeyPair key = orva::test::MinisignGenerate(folder, "mirror");
    // A second key pair, used to sign the catalogue so that it fails the check against the
    // configured key.
    const orva::test::MinisignKeyPair other = orva::test::MinisignGenerate(folder, "other");

    HttpFixture mirror;
    mirror.Route("/Core.dll", HttpResponse::Text("core bytes"));
    mirror.Start();
    // The catalogue names a single main module, Core, whose url points at the fixture and whose
    // sha256 matches the bytes served there.
    const std::string text =
        "{\"modules\":[{\"name\":\"Core\",\"description\":\"Core\",\"url\":\"" +
        mirror.Url("/Core.dll") + "\",\"moduleType\":\"dll\",\"isMain\":true,\"sha256\":\"" +
        std::string(kCoreSha256) + "\"}]}";
    // The text is written to disk so that minisign can sign it. Each signature lands in
    // meta.json.minisig beside it and is then served from there.
    std::ofstream(folder / "meta.json", std::ios::binary) << text;
    auto signWith = [&](const orva::test::MinisignKeyPair& k) {
      const auto r = orva::test::MinisignSign(k, folder / "meta.json");
      QVERIFY2(r.exitCode == 0, r.output.c_str());
    };

    THarnessOptions options;
    options.RealCatalogue = true;  // the real fetch, with its checks
    options.WorkingMirror = mirror.BaseUrl();
    options.Customize = [&](TWizardEnvironment& environment) {
      // Setting a key in the settings is what turns on the signature checks for the fetch.
      environment.Settings.Security.Key = integrity::ParsePublicKey(key.PublicKey);
    };
    TWizardHarness h(options);
    TMainFrm& w = h.Window();
    w.MetaCbx->setCurrentIndex(0);
    // The path the fetch requests below the mirror's base url. Its signature is requested at the
    // same path plus ".minisig".
    const std::string served = "/download/orvadll/meta.json";

    struct Case {
      const char* name;
      std::function<void()> publish;
      const char* message;
    };
    // The cases run in order and each one's routes stay in place. "another key" relies on the
    // catalogue text routed by the first case. "changed catalogue" leaves the altered text routed,
    // which is why the good attempt routes the original text again.
    const std::vector<Case> cases = {
        {"missing signature",
         [&] {
           mirror.Route(served, HttpResponse::Text(text));
           mirror.Route(served + ".minisig", HttpResponse::Failure(404, "Not Found"));
         },
         " is not signed: "},
        {"another key",
         [&] {
           signWith(other);
           mirror.Route(served + ".minisig",
                        HttpResponse::Text(ReadAll(folder / "meta.json.minisig")));
         },
         " is signed with another key (key id "},
        {"changed catalogue",
         [&] {
           signWith(key);
           mirror.Route(served + ".minisig",
                        HttpResponse::Text(ReadAll(folder / "meta.json.minisig")));
           std::string changed = text;
           // The search finds the description value "Core", which is followed by the url member.
           // Offset 3 is its 'e', so only the catalogue text changes and the signature made for
           // the original no longer matches.
           changed[changed.find("Core\",\"url") + 3] = 'x';  // "Corx"
           mirror.Route(served, HttpResponse::Text(changed));
         },
         ": signature does not match the file"},
    };
    for (const Case& c : cases) {
      c.publish();
      h.Errors.clear();
      QVERIFY(Press(w, w.btnRight));
      // Each refusal yields exactly one error, which names the catalogue's url. The wizard stays
      // on page 0, and both the global Meta and the main-module picker stay empty.
      QCOMPARE(h.Errors.size(), size_t{1});
      QVERIFY2(h.Errors[0].contains(c.message), qPrintable(c.name + (": " + h.Errors[0])));
      QVERIFY2(h.Errors[0].startsWith("Catalogue " + QString::fromStdString(mirror.Url(served))),
               qPrintable(h.Errors[0]));
      QCOMPARE(w.MainPageControl->currentIndex(), 0);
      QVERIFY(Meta.Modules.empty());
      QCOMPARE(w.MainModuleICBX->count(), 0);
    }
    // No install root has been created by any of the refusals.
    QVERIFY(!std::filesystem::exists(h.Root()));

    // The good catalogue: installed, then its signing time is recorded.
    mirror.Route(served, HttpResponse::Text(text));
    h.Errors.clear();
    QVERIFY(Press(w, w.btnRight));
    QVERIFY2(h.Errors.empty(), h.Errors.empty() ? "" : qPrintable(h.Errors[0]));
    QCOMPARE(w.MainPageControl->currentIndex(), 1);
    // Accepting the catalogue alone does not write the state file. It appears only after the
    // install run.
    QVERIFY(!std::filesystem::exists(CatalogueStateFile(h.Root())));
    std::ofstream(h.InRoot("Log.fdb"));
    h.Connection->Accepted.insert({"orva", ""});
    w.MainModuleICBX->setCurrentIndex(0);
    QVERIFY(Press(w, w.btnRight));
    w.ServerNameEdt->setText("db");
    w.DataBaseEdt->setText("Prod");
    QVERIFY(Press(w, w.btnRight));
    // Page 4 is reached once the run is over, and the manager must also report that it is no
    // longer running.
    QTRY_COMPARE_WITH_TIMEOUT(w.MainPageControl->currentIndex(), 4, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!TInstallManager::Running(), 30000);
    QVERIFY2(h.Errors.empty(), h.Errors.empty() ? "" : qPrintable(h.Errors[0]));
    QCOMPARE(ReadAll(h.InRoot("Core.dll")), std::string("core bytes"));
    const std::string state = ReadAll(CatalogueStateFile(h.Root()));
    // Kept under the signing key's id, not under the mirror's address.
    const std::string keyId = integrity::KeyIdText(integrity::ParsePublicKey(key.PublicKey).KeyId);
    // The recorded line contains the signing key's id between a space and the end of the line.
    QVERIFY2(state.find(" " + keyId + "\n") != std::string::npos, state.c_str());
  }
};

}  // namespace orva::wizard::test

QTEST_MAIN(orva::wizard::test::WizardSignedTest)
#include "wizard_signed_test.moc"
