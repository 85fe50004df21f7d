/*
 * Implements the no-op conversions by running AsJSON through json::Write of an empty object, and
 * text assignment through json::Parse, whose result is then dropped.
 */
#include "json/json_class.h"

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace orva {

std::string TJSONClassConversions::AsJSON(bool Ident, bool /*UniversalTime*/) {
  return json::Write(AsJSONObject(), Ident);
}

json::Value TJSONClassConversions::AsJSONObject() { return json::Value::Object(); }

void TJSONClassConversions::AssignFromJSON(std::string_view text) {
  // An empty text skips parsing; any other text must parse, or json::Parse throws.
  if (!text.empty()) AssignFromJSON(json::Parse(text));
}

void TJSONClassConversions::AssignFromJSON(const json::Value& /*document*/) {}

}  // namespace orva
