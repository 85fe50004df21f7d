// Where a catalogue text's "Invalid class typecast" lies. The fast reader
// (meta_json_read.cpp) keeps no positions; on a type error FromJSON reads the
// text once more here, by the same rules (names compare without regard to
// letter case, the last of equal names counts), and names the first field
// whose last member does not fit, with the line and column of its value.
#include <array>
#include <optional>

#include "catalogue/meta_fields.h"
#include "catalogue/meta_json.h"
#include "json/json_reader.h"

namespace orva {
namespace {

using json::Kind;
using namespace meta_fields;

struct TPlace {
  std::string Member;
  std::string Expected;
  json::TTextPosition At;
};
using TBad = std::optional<TPlace>;

template <std::size_t N>
TBad First(const std::array<TBad, N>& bad) {
  for (const TBad& b : bad)
    if (b) return b;
  return std::nullopt;
}

class Locator {
 public:
  explicit Locator(std::string_view text) : r_(text) {}

  TBad Document() {
    r_.StartDocument();
    if (r_.Peek() != Kind::Object) return std::nullopt;
    std::array<TBad, kMetaMemberCount> bad;
    Members([&](std::string_view name) {
      const int i = FindMetaMember(name);
      if (i < 0) {
        r_.Skip();
        return;
      }
      bad[static_cast<std::size_t>(i)] =
          i == kDataBase ? Module(std::string(name)) : ModuleList(std::string(name));
    });
    return First(bad);
  }

 private:
  template <class F>
  void Members(F&& f) {
    r_.OpenObject();
    bool first = true;
    std::string_view name;
    while (r_.NextMember(first, name)) f(name);
  }

  // Lists keep the first bad element: every element counts, none overrides.
  template <class F>
  TBad Elements(const std::string& path, F&& element) {
    r_.OpenArray();
    bool first = true;
    TBad bad;
    for (size_t i = 0; r_.NextElement(first); ++i) {
      TBad b = element(path + "[" + std::to_string(i) + "]");
      if (!bad) bad = std::move(b);
    }
    return bad;
  }

  // The value at the cursor does not fit: its place, and past it.
  TBad Here(const std::string& path, const char* expected) {
    TPlace place{path, expected, r_.Position()};
    r_.Skip();
    return place;
  }

  TBad Fits() {
    r_.Skip();
    return std::nullopt;
  }

  TBad Module(const std::string& path) {
    const Kind kind = r_.Peek();
    if (kind == Kind::Object) return ModuleObject(path);
    return kind == Kind::Null ? Fits() : Here(path, "an object or null");
  }

  TBad ModuleList(const std::string& path) {
    switch (r_.Peek()) {
      case Kind::Null:
        return Fits();
      case Kind::Array:
        return Elements(path, [this](const std::string& at) {
          return r_.Peek() == Kind::Object ? ModuleObject(at) : Here(at, "an object");
        });
      default:
        return Here(path, "an array of objects or null");
    }
  }

  TBad ModuleObject(const std::string& path) {
    std::array<TBad, kFields.size()> bad;
    Members([&](std::string_view name) {
      const int i = FindField(name);
      if (i < 0) {
        r_.Skip();
        return;
      }
      const std::string at = path + "." + std::string(name);
      const Kind kind = r_.Peek();
      TBad b;
      switch (kFields[static_cast<std::size_t>(i)].kind) {
        case FieldKind::Text:
          b = kind == Kind::String || kind == Kind::Null ? Fits() : Here(at, "a string or null");
          break;
        case FieldKind::Flag:
          b = kind == Kind::Boolean || kind == Kind::Null ? Fits()
                                                          : Here(at, "true, false or null");
          break;
        case FieldKind::TextList:
          if (kind == Kind::Null)
            b = Fits();
          else if (kind == Kind::Array)
            b = Elements(at, [this](const std::string& element) {
              return r_.Peek() == Kind::String ? Fits() : Here(element, "a string");
            });
          else
            b = Here(at, "an array of strings or null");
          break;
      }
      bad[static_cast<std::size_t>(i)] = std::move(b);
    });
    return First(bad);
  }

  json::Reader r_;
};

}  // namespace

CatalogueTypeError LocateTypeError(std::string_view text) {
  try {
    if (TBad place = Locator(text).Document())
      return CatalogueTypeError(place->Member, place->Expected, place->At.Line, place->At.Column);
  } catch (const Error&) {
    // A text the fast reader got through reads here too; should it not,
    // the error keeps no place rather than hiding the type error.
  }
  return CatalogueTypeError();
}

}  // namespace orva
