/*
 * Builds document values through factories that set the kind and its payload, appends elements and
 * members to plain vectors, and looks members up by scanning from the end, so the last duplicate
 * wins.
 */
#include "json/json_value.h"

#include <utility>

#include "core/ascii.h"

namespace orva::json {

bool NamesEqual(std::string_view a, std::string_view b) { return ascii::EqualsIgnoreCase(a, b); }

Value Value::Boolean(bool flag) {
  Value v;
  v.kind_ = Kind::Boolean;
  v.flag_ = flag;
  return v;
}

Value Value::Number(std::string text) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(text);
  return v;
}

Value Value::String(std::string text) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(text);
  return v;
}

Value Value::Array() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}

Value Value::Object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

// The returned reference points into the vector, so a later Add on this same value may invalidate
// it.
Value& Value::Add(Value element) {
  elements_.push_back(std::move(element));
  return elements_.back();
}

Value& Value::Add(std::string name, Value value) {
  members_.push_back(Member{std::move(name), std::move(value)});
  return members_.back().value;
}

const Value* Value::Find(std::string_view name) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (NamesEqual(it->name, name)) return &it->value;
  }
  return nullptr;
}

// Every field is compared, so objects are equal only with the same members in the same order,
// duplicates included, and numbers "1" and "1.0" differ.
bool Value::operator==(const Value& other) const {
  return kind_ == other.kind_ && flag_ == other.flag_ && text_ == other.text_ &&
         elements_ == other.elements_ && members_ == other.members_;
}

}  // namespace orva::json
