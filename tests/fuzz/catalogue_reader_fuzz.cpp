// Catalogue text in, TMeta out. Whatever the bytes, reading either fails with
// orva::Error or gives a catalogue; the streaming reader and the document
// reader agree on the outcome; and a catalogue that was read writes out as
// ASCII text that reads back to the same catalogue. Any other exception
// escapes and counts as a crash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/meta_json.h"
#include "core/error.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Outcome {
  std::optional<orva::TMeta> meta;
  std::string error;
};

template <class F>
Outcome Try(F&& read) {
  Outcome outcome;
  try {
    outcome.meta = read();
  } catch (const orva::Error& e) {
    outcome.error = e.what();
    ORVA_FUZZ_CHECK(!outcome.error.empty(), "a failure without a message");
  }
  return outcome;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Outcome streamed = Try([&] { return orva::FromJSON(text); });
  if (!text.empty()) {
    const Outcome parsed = Try([&] { return orva::FromJSON(orva::json::Parse(text)); });
    ORVA_FUZZ_CHECK(streamed.meta.has_value() == parsed.meta.has_value(),
                    "text reader: " + streamed.error + " / document reader: " + parsed.error);
    if (streamed.meta) {
      ORVA_FUZZ_CHECK(*streamed.meta == *parsed.meta, "the two readers give different catalogues");
    } else {
      ORVA_FUZZ_CHECK(streamed.error == parsed.error,
                      "text reader: " + streamed.error + " / document reader: " + parsed.error);
    }
  }
  if (!streamed.meta) return 0;

  const std::string written = orva::AsJSON(*streamed.meta);
  ORVA_FUZZ_CHECK(IsAscii(written), written);
  ORVA_FUZZ_CHECK(written == orva::json::Write(orva::AsJSONObject(*streamed.meta)),
                  "AsJSON and AsJSONObject disagree");
  const Outcome reread = Try([&] { return orva::FromJSON(written); });
  ORVA_FUZZ_CHECK(reread.meta.has_value(), "written catalogue does not read back: " + reread.error);
  ORVA_FUZZ_CHECK(*reread.meta == *streamed.meta, "round trip changed the catalogue: " + written);
  return 0;
}
