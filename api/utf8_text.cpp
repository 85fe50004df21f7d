/*
 * Copies each well-formed UTF-8 sequence unchanged and writes kReplacement for each ill-formed
 * one, as utf8::Scan measures them.
 */
#include "api/utf8_text.h"

#include "catalogue/utf8.h"

namespace orva::api {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string DecodeUtf8(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  size_t i = 0;
  while (i < Bytes.size()) {
    const utf8::Sequence seq = utf8::Scan(Bytes, i);
    if (seq.valid)
      out.append(Bytes.substr(i, seq.length));
    else
      out += kReplacement;
    i += seq.length;
  }
  return out;
}

}  // namespace orva::api
