// Conversions between the catalogue (TMeta) and its JSON form, the wire format
// mirrors publish as "meta.json".
//
// Reading: member names compare without regard to ASCII letter case and the
// last of equal names counts; unknown members are ignored; missing or null
// members leave a field empty. A member whose JSON type does not fit its field
// (a null element of a list included) fails with "Invalid class typecast";
// syntax errors fail as json_reader.h describes, and they win over type errors
// anywhere in the text. A text in which no value begins, or whose top-level
// value is not an object, fails with its own message. No TMeta is produced on
// failure.
//
// Writing: every field in declaration order, all 18 members of every entry
// ("sha256" only when set), and the five members of the document.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/module_info.h"
#include "core/error.h"
#include "json/json_value.h"

namespace orva {

// The type error of the reading rules. Its message is always "Invalid class
// typecast"; read from text, it also says where: the member's path as
// written in the document ("modules[1].isMain"), what its value must be
// ("true, false or null") and the line and column where its value begins
// (Line() 0 when unknown).
class CatalogueTypeError : public Error {
 public:
  CatalogueTypeError() : Error("Invalid class typecast") {}
  CatalogueTypeError(std::string member, std::string expected, int line, int column)
      : Error("Invalid class typecast"),
        member_(std::move(member)),
        expected_(std::move(expected)),
        line_(line),
        column_(column) {}
  const std::string& Member() const { return member_; }
  const std::string& Expected() const { return expected_; }
  int Line() const { return line_; }
  int Column() const { return column_; }

 private:
  std::string member_;
  std::string expected_;
  int line_ = 0;
  int column_ = 0;
};

// An empty text reads as "{}".
TMeta FromJSON(std::string_view text);
TMeta FromJSON(const json::Value& document);

// The CatalogueTypeError of a text that FromJSON refused with one, with its
// place.
CatalogueTypeError LocateTypeError(std::string_view text);

json::Value AsJSONObject(const TMeta& meta);
// The compact text of AsJSONObject: no line breaks, no spaces between tokens.
std::string AsJSON(const TMeta& meta);

}  // namespace orva
