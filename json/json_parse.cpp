// Parse: the document builder over Reader.
#include "json/json_reader.h"

namespace orva::json {

namespace {

// Builds the Value tree by recursing over the reader's tokens; the reader counts open containers
// and throws beyond its depth limit, which bounds this recursion.
Value ReadValue(Reader& r) {
  switch (r.Peek()) {
    case Kind::Null:
      r.TakeNull();
      return Value();
    case Kind::Boolean:
      return Value::Boolean(r.TakeBoolean());
    case Kind::Number: {
      std::string text;
      r.TakeNumber(text);
      return Value::Number(std::move(text));
    }
    case Kind::String: {
      std::string text;
      r.TakeString(text);
      return Value::String(std::move(text));
    }
    case Kind::Array: {
      Value array = Value::Array();
      r.OpenArray();
      bool first = true;
      while (r.NextElement(first)) {
        // Each element and each member is charged to the reader's budget before it is read, so a
        // text packed with tiny values throws instead of allocating far beyond its size.
        r.Charge(sizeof(Value));
        array.Add(ReadValue(r));
      }
      return array;
    }
    case Kind::Object: {
      Value object = Value::Object();
      r.OpenObject();
      bool first = true;
      std::string_view name;
      while (r.NextMember(first, name)) {
        r.Charge(sizeof(Member));
        // The name is copied first because the view may point into the reader's name buffer, which
        // a nested object's member names overwrite while the value is read.
        std::string key(name);
        object.Add(std::move(key), ReadValue(r));
      }
      return object;
    }
  }
  // Not reached: Peek returns one of the six kinds or throws.
  return Value();
}

}  // namespace

Value Parse(std::string_view text) {
  Reader r(text);
  r.StartDocument();
  return ReadValue(r);
}

}  // namespace orva::json
