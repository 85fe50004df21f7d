// The generic JSON conversions that the engine's data-less classes carry
// (TMetaManager, TArray, and the install manager): they serve through
// class-level operations only, so there is nothing to write or assign. AsJSON
// gives "{}" and AssignFromJSON changes nothing, but still parses its text
// (an empty text reads as "{}") so malformed JSON fails as anywhere else.
// A class takes them by deriving from TJSONClassConversions.
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace orva {

class TJSONClassConversions {
 public:
  // Ident: indented text; UniversalTime: date-times written in UTC. Neither
  // changes "{}".
  static std::string AsJSON(bool Ident = false, bool UniversalTime = false);
  static json::Value AsJSONObject();
  static void AssignFromJSON(std::string_view text);
  static void AssignFromJSON(const json::Value& document);
};

}  // namespace orva
