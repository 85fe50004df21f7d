// Writing the catalogue: AsJSONObject builds a document, AsJSON writes the
// same text straight from the records (catalogues can be large).
#include "catalogue/meta_fields.h"
#include "catalogue/meta_json.h"
#include "json/json_writer.h"

namespace orva {

namespace {

using namespace meta_fields;

// Only the field at kOptionalSha256 can be left out, and only while sha256 is empty. Every other
// field is written even when its value is empty or false.
bool Emitted(std::size_t i, const TModuleInfo& m) {
  return i != kOptionalSha256 || !m.sha256.empty();
}

json::Value ModuleObject(const TModuleInfo& m) {
  json::Value object = json::Value::Object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!Emitted(i, m)) continue;
    const Field& f = kFields[i];
    std::string name(f.name);
    switch (f.kind) {
      case FieldKind::Text:
        object.Add(std::move(name), json::Value::String(m.*f.text));
        break;
      case FieldKind::Flag:
        object.Add(std::move(name), json::Value::Boolean(m.*f.flag));
        break;
      case FieldKind::TextList: {
        // The empty array is added first and then filled in place through the reference that Add
        // returns.
        json::Value& list = object.Add(std::move(name), json::Value::Array());
        for (const std::string& s : m.*f.list) list.Add(json::Value::String(s));
        break;
      }
    }
  }
  return object;
}

json::Value ModuleArray(const std::vector<TModuleInfo>& list) {
  json::Value array = json::Value::Array();
  for (const TModuleInfo& m : list) array.Add(ModuleObject(m));
  return array;
}

// Must give the same text as the compact form of ModuleObject: same field order, same omission
// rule, no spaces.
void WriteModule(std::string& out, const TModuleInfo& m) {
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!Emitted(i, m)) continue;
    const Field& f = kFields[i];
    // The separator depends on the field index, not on what has been written. Field 0 therefore
    // must not be the field Emitted can skip, or the object would open with a comma.
    if (i != 0) out += ',';
    out += '"';
    out += f.name;  // plain ASCII names need no escaping
    out += "\":";
    switch (f.kind) {
      case FieldKind::Text:
        // AppendQuoted adds the surrounding quotes and escapes the text.
        json::AppendQuoted(out, m.*f.text);
        break;
      case FieldKind::Flag:
        out += (m.*f.flag) ? "true" : "false";
        break;
      case FieldKind::TextList: {
        out += '[';
        bool first = true;
        for (const std::string& s : m.*f.list) {
          if (!first) out += ',';
          first = false;
          json::AppendQuoted(out, s);
        }
        out += ']';
        break;
      }
    }
  }
  out += '}';
}

void WriteModuleArray(std::string& out, const std::vector<TModuleInfo>& list) {
  out += '[';
  bool first = true;
  for (const TModuleInfo& m : list) {
    if (!first) out += ',';
    first = false;
    WriteModule(out, m);
  }
  out += ']';
}

}  // namespace

json::Value AsJSONObject(const TMeta& meta) {
  json::Value doc = json::Value::Object();
  doc.Add(std::string(kMetaNames[kDataBase]), ModuleObject(meta.DataBase));
  doc.Add(std::string(kMetaNames[kInstaller]), ModuleArray(meta.Installer));
  doc.Add(std::string(kMetaNames[kServices]), ModuleArray(meta.Services));
  doc.Add(std::string(kMetaNames[kViewers]), ModuleArray(meta.Viewers));
  doc.Add(std::string(kMetaNames[kModules]), ModuleArray(meta.Modules));
  return doc;
}

std::string AsJSON(const TMeta& meta) {
  std::string out;
  const std::size_t entries =
      1 + meta.Installer.size() + meta.Services.size() + meta.Viewers.size() + meta.Modules.size();
  // Only a sizing hint of 512 bytes per entry. One database entry plus 10 modules reserves 11 ×
  // 512 = 5632 bytes, and the string still grows past that if needed.
  out.reserve(entries * 512);
  out += "{\"";
  out += kMetaNames[kDataBase];
  out += "\":";
  WriteModule(out, meta.DataBase);
  const std::vector<TModuleInfo>* lists[] = {&meta.Installer, &meta.Services, &meta.Viewers,
                                             &meta.Modules};
  // Relies on the four list names following kInstaller consecutively in kMetaNames, in the same
  // order as lists[].
  for (std::size_t i = 0; i < 4; ++i) {
    out += ",\"";
    out += kMetaNames[kInstaller + i];
    out += "\":";
    WriteModuleArray(out, *lists[i]);
  }
  out += '}';
  return out;
}

}  // namespace orva
