// A parsed JSON document: the "document object" that the catalogue conversions
// take and give. Objects keep their members in document order, duplicates
// included, so that readers can apply the last-duplicate rule; Find compares
// names without regard to ASCII letter case and gives the last match. Numbers
// are kept as the text they were written with, so nothing is lost in a round
// trip. Strings hold UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva::json {

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

struct Member;

class Value {
 public:
  Value() = default;  // null
  static Value Boolean(bool flag);
  // `text` must be a JSON number as written (the writer copies it unchanged).
  static Value Number(std::string text);
  static Value String(std::string text);
  static Value Array();
  static Value Object();

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool AsBoolean() const { return flag_; }
  // The text of a string, or a number as written; empty for other kinds.
  const std::string& Text() const { return text_; }

  const std::vector<Value>& Elements() const { return elements_; }
  const std::vector<Member>& Members() const { return members_; }

  // Appends an element to an array.
  Value& Add(Value element);
  // Appends a member to an object; an earlier member of the same name stays
  // (and is shadowed by this one for Find).
  Value& Add(std::string name, Value value);
  // The last member whose name equals `name`, A-Z matching a-z; null if none.
  const Value* Find(std::string_view name) const;

  bool operator==(const Value& other) const;

 private:
  Kind kind_ = Kind::Null;
  bool flag_ = false;
  std::string text_;
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

struct Member {
  std::string name;
  Value value;

  bool operator==(const Member&) const = default;
};

// Name comparison used throughout the catalogue: ASCII letters fold, nothing else.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace orva::json
