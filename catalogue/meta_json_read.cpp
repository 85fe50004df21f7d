// Reading the catalogue. One set of rules, written once over a "source" that
// is either the pull reader on JSON text (the fast path: no document is built)
// or a parsed document. A source offers Peek, Skip, TakeNull, TakeBoolean,
// TakeString, Charge(bytes kept), Members(f(name)) and Elements(f()); f must
// consume the value.
//
// Type errors do not stop the reading at once: the last of equal member names
// counts, so an ill-typed member can still be overridden by a later one, and a
// syntax error later in the text must win. Each reader reports whether its
// value fitted; the object readers keep one flag per field and fail when a
// field's last member did not fit.
#include <cstdint>

#include "catalogue/meta_fields.h"
#include "catalogue/meta_json.h"
#include "core/error.h"
#include "json/json_reader.h"

namespace orva {

namespace {

using json::Kind;
using namespace meta_fields;

constexpr const char* kNotObject = "The catalogue's top-level JSON value is not an object";

class TextSource {
 public:
  explicit TextSource(json::Reader& r) : r_(r) {}
  Kind Peek() { return r_.Peek(); }
  void Skip() { r_.Skip(); }
  void TakeNull() { r_.TakeNull(); }
  bool TakeBoolean() { return r_.TakeBoolean(); }
  void TakeString(std::string& out) { r_.TakeString(out); }
  template <class F>
  void Members(F&& f) {
    r_.OpenObject();
    bool first = true;
    std::string_view name;
    while (r_.NextMember(first, name)) f(name);
  }
  // What the caller is about to keep, in bytes: bounded by the text's size.
  void Charge(std::size_t bytes) { r_.Charge(bytes); }
  template <class F>
  void Elements(F&& f) {
    r_.OpenArray();
    bool first = true;
    while (r_.NextElement(first)) f();
  }

 private:
  json::Reader& r_;
};

class DocumentSource {
 public:
  explicit DocumentSource(const json::Value& v) : cur_(&v) {}
  Kind Peek() const { return cur_->GetKind(); }
  void Skip() const {}
  void TakeNull() const {}
  bool TakeBoolean() const { return cur_->AsBoolean(); }
  void Charge(std::size_t) const {}  // the document was bounded when it was parsed
  void TakeString(std::string& out) const { out = cur_->Text(); }
  template <class F>
  void Members(F&& f) {
    const json::Value* outer = cur_;
    for (const json::Member& m : outer->Members()) {
      cur_ = &m.value;
      f(std::string_view(m.name));
    }
    cur_ = outer;
  }
  template <class F>
  void Elements(F&& f) {
    const json::Value* outer = cur_;
    for (const json::Value& e : outer->Elements()) {
      cur_ = &e;
      f();
    }
    cur_ = outer;
  }

 private:
  const json::Value* cur_;
};

template <class Src>
bool ReadText(Src& s, std::string& out) {
  switch (s.Peek()) {
    case Kind::String:
      s.TakeString(out);
      return true;
    case Kind::Null:
      s.TakeNull();
      out.clear();
      return true;
    default:
      s.Skip();
      return false;
  }
}

template <class Src>
bool ReadFlag(Src& s, bool& out) {
  switch (s.Peek()) {
    case Kind::Boolean:
      out = s.TakeBoolean();
      return true;
    case Kind::Null:
      s.TakeNull();
      out = false;
      return true;
    default:
      s.Skip();
      return false;
  }
}

// A list member: null (empty), or an array whose elements are all of kind
// `element`, each read by `read`. Anything else, or an element of another kind
// (null included), makes the member bad; the good elements are kept.
template <class Src, class T, class ReadElement>
bool ReadList(Src& s, std::vector<T>& out, Kind element, ReadElement read) {
  out.clear();
  switch (s.Peek()) {
    case Kind::Null:
      s.TakeNull();
      return true;
    case Kind::Array: {
      bool ok = true;
      s.Elements([&] {
        if (s.Peek() == element) {
          s.Charge(sizeof(T));
          ok = read(out.emplace_back()) && ok;
        } else {
          s.Skip();
          ok = false;
        }
      });
      // The list lives as long as the catalogue: without the growth's spare
      // room (up to half its size, which a run of many modules would carry
      // to its end).
      out.shrink_to_fit();
      return ok;
    }
    default:
      s.Skip();
      return false;
  }
}

template <class Src>
bool ReadTextList(Src& s, std::vector<std::string>& out) {
  return ReadList(s, out, Kind::String, [&s](std::string& text) {
    s.TakeString(text);
    return true;
  });
}

// Reads an object (checked by the caller) into `m`, which must be empty.
template <class Src>
bool ReadModuleObject(Src& s, TModuleInfo& m) {
  std::uint32_t bad = 0;
  s.Members([&](std::string_view name) {
    const int i = FindField(name);
    if (i < 0) {
      s.Skip();
      return;
    }
    const Field& f = kFields[static_cast<std::size_t>(i)];
    bool ok = false;
    switch (f.kind) {
      case FieldKind::Text:
        ok = ReadText(s, m.*f.text);
        break;
      case FieldKind::Flag:
        ok = ReadFlag(s, m.*f.flag);
        break;
      case FieldKind::TextList:
        ok = ReadTextList(s, m.*f.list);
        break;
    }
    const std::uint32_t bit = 1u << i;
    bad = ok ? (bad & ~bit) : (bad | bit);
  });
  return bad == 0;
}

template <class Src>
bool ReadModule(Src& s, TModuleInfo& m) {
  m = TModuleInfo{};
  switch (s.Peek()) {
    case Kind::Object:
      return ReadModuleObject(s, m);
    case Kind::Null:
      s.TakeNull();
      return true;
    default:
      s.Skip();
      return false;
  }
}

template <class Src>
bool ReadModuleList(Src& s, std::vector<TModuleInfo>& out) {
  return ReadList(s, out, Kind::Object, [&s](TModuleInfo& m) { return ReadModuleObject(s, m); });
}

template <class Src>
TMeta ReadDocument(Src& s) {
  if (s.Peek() != Kind::Object) {
    s.Skip();  // a syntax error in it still counts first
    throw Error(kNotObject);
  }
  TMeta meta;
  unsigned bad = 0;
  s.Members([&](std::string_view name) {
    const int i = FindMetaMember(name);
    bool ok = true;
    switch (i) {
      case kDataBase:
        ok = ReadModule(s, meta.DataBase);
        break;
      case kInstaller:
        ok = ReadModuleList(s, meta.Installer);
        break;
      case kServices:
        ok = ReadModuleList(s, meta.Services);
        break;
      case kViewers:
        ok = ReadModuleList(s, meta.Viewers);
        break;
      case kModules:
        ok = ReadModuleList(s, meta.Modules);
        break;
      default:
        s.Skip();
        return;
    }
    const unsigned bit = 1u << i;
    bad = ok ? (bad & ~bit) : (bad | bit);
  });
  if (bad != 0) throw CatalogueTypeError();
  return meta;
}

}  // namespace

TMeta FromJSON(std::string_view text) {
  if (text.empty()) return TMeta{};
  try {
    json::Reader reader(text);
    reader.StartDocument();
    TextSource source(reader);
    return ReadDocument(source);
  } catch (const CatalogueTypeError&) {
    throw LocateTypeError(text);
  }
}

TMeta FromJSON(const json::Value& document) {
  DocumentSource source(document);
  return ReadDocument(source);
}

}  // namespace orva
