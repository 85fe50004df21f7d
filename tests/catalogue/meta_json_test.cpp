/*
 * Tests the catalogue JSON reader FromJSON and writer AsJSON/AsJSONObject. A table of read cases
 * is run through both FromJSON paths, plain text and a parsed json document, and both must give
 * the same result or the same error message. The cases pin down how members are matched: names
 * compare case-insensitively, the last duplicate wins, a repeated record replaces the earlier one,
 * nulls read as empty values, relaxed syntax is accepted, and wrong types raise a
 * CatalogueTypeError that reports its place. The write tests build their expected compact text
 * with expected_json.h, and a round trip must give back an equal TMeta, except that date-like
 * texts come back in canonical form.
 */
#include "catalogue/meta_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalogue/array_utils.h"
#include "catalogue/meta_manager.h"
#include "core/error.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "tests/catalogue/expected_json.h"
#include "tests/support/param_names.h"

namespace orva {
namespace {

using test::DocJson;
using test::ListJson;
using test::ModuleJson;

// This is the message of every CatalogueTypeError, whatever the member. The member and place are
// only available through its accessors.
const std::string kTypecast = "Invalid class typecast";
const std::string kNotObject = "The catalogue's top-level JSON value is not an object";

// A case with an empty error must read without throwing, and then check, if set, inspects the
// result.
struct ReadCase {
  const char* label;
  std::string text;
  std::string error;                          // empty: reads fine
  std::function<void(const TMeta&)> check{};  // for the cases that read
};

class MetaReadTest : public ::testing::TestWithParam<ReadCase> {};

// Reads through both paths: straight from the text, and via a parsed document.
// They must agree on the result or the message.
TEST_P(MetaReadTest, FromTextAndFromDocument) {
  const ReadCase& c = GetParam();
  // Empty text always goes through the text overload, because the document path is used only when
  // the text is non-empty.
  for (const bool viaDocument : {false, true}) {
    SCOPED_TRACE(std::string(c.label) + (viaDocument ? " (document)" : " (text)"));
    try {
      const TMeta meta =
          viaDocument && !c.text.empty() ? FromJSON(json::Parse(c.text)) : FromJSON(c.text);
      // This fails when a case that expects an error reads successfully: c.error is then
      // non-empty.
      EXPECT_EQ(c.error, "") << "read without error";
      if (c.check) c.check(meta);
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Comparing with a default TMeta checks every collection and the DataBase record at once.
void IsEmpty(const TMeta& m) { EXPECT_EQ(m, TMeta{}); }

INSTANTIATE_TEST_SUITE_P(
    Reading, MetaReadTest,
    ::testing::Values(
        ReadCase{"empty text", "", "", IsEmpty}, ReadCase{"empty object", " {} ", "", IsEmpty},
        ReadCase{"case variants",
                 R"({"EMPTYDB":{"NAME":"Log","IsMain":true},"Modules":[{"ISMAIN":true,)"
                 R"("Description":"D","minServiceCompatibility":"x","MINSERVICECOMPABILITY":"m",)"
                 R"("DependencyServices":["A"]}],"ViEwErS":[{}]})",
                 "",
                 [](const TMeta& m) {
                   // "EMPTYDB" and "NAME" match emptyDB and name, which shows that member names at
                   // any level are compared without regard to case.
                   EXPECT_EQ(m.DataBase.name, "Log");
                   EXPECT_TRUE(m.DataBase.isMain);
                   ASSERT_EQ(m.Modules.size(), 1u);
                   EXPECT_TRUE(m.Modules[0].isMain);
                   EXPECT_EQ(m.Modules[0].description, "D");
                   // With two candidate spellings in the entry, the value "m", from the last one
                   // in the text, is what the field ends up holding.
                   EXPECT_EQ(m.Modules[0].minServiceCompability, "m");
                   EXPECT_EQ(m.Modules[0].dependencyServices, std::vector<std::string>{"A"});
                   EXPECT_EQ(m.Viewers.size(), 1u);
                 }},
        ReadCase{
            "last duplicate wins",
            R"({"modules":[{"name":"a","Name":"b","NAME":"c"}],"services":[{}],"SERVICES":[]})", "",
            [](const TMeta& m) {
              ASSERT_EQ(m.Modules.size(), 1u);
              // name, Name and NAME count as one member, so "c", written last, is kept. In the
              // same way the later "SERVICES":[] empties the list that "services":[{}] had filled.
              EXPECT_EQ(m.Modules[0].name, "c");
              EXPECT_TRUE(m.Services.empty());
            }},
        ReadCase{"duplicate record replaces, never merges",
                 R"({"emptyDB":{"name":"a","url":"u"},"emptyDB":{"name":"b"}})", "",
                 [](const TMeta& m) {
                   EXPECT_EQ(m.DataBase.name, "b");
                   // The second emptyDB record replaces the first entirely, so the url from the
                   // first record does not survive.
                   EXPECT_EQ(m.DataBase.url, "");
                 }},
        ReadCase{"ill-typed member overridden by a later one",
                 R"({"modules":[{"isMain":"true","ISMAIN":true}],"viewers":[null],"viewers":[]})",
                 "", [](const TMeta& m) { EXPECT_TRUE(m.Modules.at(0).isMain); }},
        ReadCase{"good member overridden by an ill-typed one",
                 R"({"modules":[{"isMain":true,"isMain":"true"}]})", kTypecast},
        ReadCase{
            "nulls at the top",
            R"({"emptyDB":null,"installer":null,"services":null,"viewers":null,"modules":null})",
            "", IsEmpty},
        ReadCase{"nulls inside an entry",
                 R"({"emptyDB":{"name":null,"hidden":null,"dependencyServices":null},)"
                 R"("modules":[{"name":null,"isMain":null,"dependencyServices":null}]})",
                 "",
                 [](const TMeta& m) {
                   // Null members, including a null list, leave each field at its default, so the
                   // whole record equals a default TModuleInfo.
                   EXPECT_EQ(m.DataBase, TModuleInfo{});
                   ASSERT_EQ(m.Modules.size(), 1u);
                   EXPECT_EQ(m.Modules[0], TModuleInfo{});
                 }},
        ReadCase{"empty entry", R"({"modules":[{}]})", "",
                 [](const TMeta& m) { EXPECT_EQ(m.Modules, std::vector<TModuleInfo>(1)); }},
        ReadCase{"trailing commas and unquoted names",
                 R"({modules:[{name:"a",isMain:true,dependencyServices:["x",],},],})", "",
                 [](const TMeta& m) {
                   ASSERT_EQ(m.Modules.size(), 1u);
                   EXPECT_EQ(m.Modules[0].name, "a");
                   EXPECT_TRUE(m.Modules[0].isMain);
                   EXPECT_EQ(m.Modules[0].dependencyServices, std::vector<std::string>{"x"});
                 }},
        ReadCase{"unknown members of any shape are ignored",
                 R"({"extra":[1,{"a":[null]}],"modules":[{"Name2":5,"url":"u","more":{}}]})", "",
                 [](const TMeta& m) { EXPECT_EQ(m.Modules.at(0).url, "u"); }},
        ReadCase{"text after the document is ignored", R"({"modules":[{}]} {"modules":[} ]])", "",
                 [](const TMeta& m) { EXPECT_EQ(m.Modules.size(), 1u); }},
        ReadCase{"dates come back canonical, versions do not",
                 R"({"modules":[{"version":"2024-03-09T10:15","name":"2.4.0.17",)"
                 R"("description":"2024-03-09","dependencyServices":["10:15"]}]})",
                 "",
                 [](const TMeta& m) {
                   const TModuleInfo& e = m.Modules.at(0);
                   EXPECT_EQ(e.version, "2024-03-09T10:15:00.000");
                   EXPECT_EQ(e.name, "2.4.0.17");
                   EXPECT_EQ(e.description, "2024-03-09");
                   // Strings inside dependencyServices are canonicalised too: a bare time gains
                   // ":00.000".
                   EXPECT_EQ(e.dependencyServices, std::vector<std::string>{"10:15:00.000"});
                 }},
        ReadCase{"checksum member", R"({"modules":[{"SHA256":"ab12"}]})", "",
                 [](const TMeta& m) { EXPECT_EQ(m.Modules.at(0).sha256, "ab12"); }},
        ReadCase{"string flag", R"({"modules":[{"isMain":"true"}]})", kTypecast},
        ReadCase{"number flag", R"({"modules":[{"hidden":0}]})", kTypecast},
        ReadCase{"number version", R"({"modules":[{"version":1.2}]})", kTypecast},
        ReadCase{"boolean text", R"({"emptyDB":{"name":true}})", kTypecast},
        ReadCase{"array text", R"({"emptyDB":{"url":[]}})", kTypecast},
        ReadCase{"object text", R"({"services":[{"winservicename":{}}]})", kTypecast},
        ReadCase{"null entry", R"({"modules":[{},null]})", kTypecast},
        ReadCase{"text entry", R"({"installer":["x"]})", kTypecast},
        ReadCase{"null service name", R"({"modules":[{"dependencyServices":["a",null]}]})",
                 kTypecast},
        ReadCase{"number service name", R"({"modules":[{"dependencyServices":[1]}]})", kTypecast},
        ReadCase{"text for a list", R"({"modules":[{"dependencyServices":"a"}]})", kTypecast},
        ReadCase{"object for a list", R"({"modules":{}})", kTypecast},
        ReadCase{"array for a record", R"({"emptyDB":[]})", kTypecast},
        ReadCase{"text for a record", R"({"EmptyDb":"Log"})", kTypecast},
        ReadCase{"top-level array", R"([{"modules":[]}])", kNotObject},
        ReadCase{"top-level text", R"("{}")", kNotObject},
        ReadCase{"top-level null", "null", kNotObject},
        ReadCase{"syntax error wins over a type error", R"({"modules":[null],"x":@})",
                 "Unexpected token ILLEGAL. (Line: 1 Col: 23)"},
        ReadCase{"syntax error inside a top-level array", "[1,",
                 "Unexpected end of input. (Line: 1 Col: 4)"}),
    test::ByMember<&ReadCase::label>{});

// place joins Member(), Expected(), Line() and Column() with '|' so that one string comparison
// checks all four.
struct PlaceCase {
  const char* text;
  const char* place;  // "member|expected|line|column"
};

// A type error read from text says where it is; the message stays the same.
TEST(MetaReadTest, TypeErrorNamesTheMemberAndItsPlace) {
  // In the first case, column 23 is the opening quote of "true": in
  // {"modules":[{"isMain":"true"}]} the characters { and "modules": take 11 columns, [{ take 2
  // more, "isMain": takes 9, and the value starts at 23. Columns count from 1.
  const PlaceCase cases[] = {
      {R"({"modules":[{"isMain":"true"}]})", "modules[0].isMain|true, false or null|1|23"},
      {"{\n  \"Modules\": [{},\n   {\"Version\": 1.2}]}",
       "Modules[1].Version|a string or null|3|16"},
      {R"({"modules":[{"dependencyServices":["a",null]}]})",
       "modules[0].dependencyServices[1]|a string|1|40"},
      {R"({"EmptyDb":"Log"})", "EmptyDb|an object or null|1|12"},
      {R"({"modules":[{},null]})", "modules[1]|an object|1|16"},
      // The last of equal names counts: the first, ill-typed, is overridden.
      {R"({"modules":[{"hidden":0,"HIDDEN":true,"name":1}]})",
       "modules[0].name|a string or null|1|46"},
  };
  // Each text must throw a CatalogueTypeError specifically. A plain Error would escape this catch
  // and fail the test.
  for (const PlaceCase& c : cases) {
    try {
      FromJSON(c.text);
      ADD_FAILURE() << c.text << " read without error";
    } catch (const CatalogueTypeError& e) {
      // The message text is the same for every type error, whatever its place.
      EXPECT_EQ(std::string(e.what()), kTypecast);
      EXPECT_EQ(e.Member() + "|" + e.Expected() + "|" + std::to_string(e.Line()) + "|" +
                    std::to_string(e.Column()),
                c.place)
          << c.text;
    }
  }
}

// A default TMeta writes all five top-level members and all eighteen fields of emptyDB with empty
// values. The second check pins DocJson's own output, so the helper cannot drift from the written
// literal.
TEST(MetaWriteTest, EmptyCatalogueHasEveryMember) {
  EXPECT_EQ(AsJSON(TMeta{}), DocJson());
  EXPECT_EQ(DocJson(),
            R"({"emptyDB":{"name":"","description":"","url":"","version":"",)"
            R"("minServiceCompability":"","isMain":false,"required":false,"moduleType":"",)"
            R"("autorun":false,"runparams":"","overwrite":false,"autoremove":false,)"
            R"("checkWinService":"","hidden":false,"winservicename":"","serviceinstallcmd":"",)"
            R"("serviceuninstallcmd":"","dependencyServices":[]},"installer":[],"services":[],)"
            R"("viewers":[],"modules":[]})");
}

// Fills every collection, with non-ASCII text, quotes, a tab, a backslash and a 4-byte UTF-8
// character, so that the writer's escaping and field order are exercised. Installer holds one
// default entry.
TMeta RichMeta() {
  TMeta m;
  m.DataBase.name = "Log";
  m.DataBase.url = "http://127.0.0.1/Log.zip";
  m.DataBase.moduleType = "database";
  m.DataBase.autoremove = true;
  TModuleInfo& svc = m.Services.emplace_back();
  svc.name = "ReportService";
  svc.version = "2.4.0.17";
  svc.moduleType = "service";
  svc.winservicename = "ReportService";
  svc.serviceinstallcmd = "/install";
  svc.dependencyServices = {"MSSQLSERVER", "Spooler"};
  svc.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  TModuleInfo& viewer = m.Viewers.emplace_back();
  viewer.name = "LogViewer";
  viewer.description = "Journal \xC3\xA9v\xC3\xA9nements";
  TModuleInfo& desk = m.Modules.emplace_back();
  desk.name = "Desk";
  desk.description = "Front \"desk\"\t\xF0\x9F\x98\x80";
  desk.isMain = true;
  TModuleInfo& setup = m.Modules.emplace_back();
  setup.name = "Setup";
  setup.autorun = true;
  setup.runparams = "/silent C:\\ORVA";
  setup.hidden = true;
  m.Installer.emplace_back();
  return m;
}

TEST(MetaWriteTest, WritesEveryFieldInOrderWithEscapes) {
  // Only the service overrides sha256, so only its module text gains the extra sha256 member after
  // dependencyServices. Modules without a checksum omit it entirely.
  const std::string expected = DocJson(
      ModuleJson({{"name", R"("Log")"},
                  {"url", R"("http://127.0.0.1/Log.zip")"},
                  {"moduleType", R"("database")"},
                  {"autoremove", "true"}}),
      ListJson({ModuleJson()}),
      ListJson({ModuleJson(
          {{"name", R"("ReportService")"},
           {"version", R"("2.4.0.17")"},
           {"moduleType", R"("service")"},
           {"winservicename", R"("ReportService")"},
           {"serviceinstallcmd", R"("/install")"},
           {"dependencyServices", R"(["MSSQLSERVER","Spooler"])"},
           {"sha256", R"("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08")"}})}),
      ListJson({ModuleJson(
          {{"name", R"("LogViewer")"}, {"description", R"("Journal \u00e9v\u00e9nements")"}})}),
      ListJson({ModuleJson({{"name", R"("Desk")"},
                            {"description", R"("Front \"desk\"\t\ud83d\ude00")"},
                            {"isMain", "true"}}),
                ModuleJson({{"name", R"("Setup")"},
                            {"autorun", "true"},
                            {"runparams", R"("/silent C:\\ORVA")"},
                            {"hidden", "true"}})}));
  EXPECT_EQ(AsJSON(RichMeta()), expected);
  // Writing the object form with json::Write must give exactly the same compact text as AsJSON.
  EXPECT_EQ(json::Write(AsJSONObject(RichMeta())), expected);
}

TEST(MetaWriteTest, RoundTripGivesTheSameCatalogue) {
  const TMeta meta = RichMeta();
  EXPECT_EQ(FromJSON(AsJSON(meta)), meta);
  EXPECT_EQ(FromJSON(AsJSONObject(meta)), meta);
  // The text written with json::Write's second argument set to true must read back to the same
  // catalogue too.
  EXPECT_EQ(FromJSON(json::Write(AsJSONObject(meta), true)), meta);

  TMeta dated;
  dated.Modules.emplace_back().name = "2024-03-09T10:15:30Z";
  dated.Modules[0].version = "1.2.3.4";
  const TMeta back = FromJSON(AsJSON(dated));
  EXPECT_EQ(back.Modules.at(0).name, "2024-03-09T10:15:30.000");
  EXPECT_EQ(back.Modules.at(0).version, "1.2.3.4");
}

TEST(ClassConversionsTest, DatalessClassesGiveAnEmptyObjectAndTakeNothing) {
  EXPECT_EQ(TMetaManager::AsJSON(), "{}");
  EXPECT_EQ(TMetaManager::AsJSON(true, true), "{}");
  EXPECT_EQ(TArray::AsJSONObject(), json::Value::Object());
  // An empty text is accepted and ignored.
  EXPECT_NO_THROW(TMetaManager::AssignFromJSON(""));
  EXPECT_NO_THROW(TArray::AssignFromJSON(R"({"anything":[1,2]})"));
  EXPECT_NO_THROW(TArray::AssignFromJSON(json::Value::Object()));
  // The text is still parsed, so truncated JSON throws even though nothing would be taken from it.
  EXPECT_THROW(TMetaManager::AssignFromJSON("{\"a\":"), Error);
}

}  // namespace
}  // namespace orva
