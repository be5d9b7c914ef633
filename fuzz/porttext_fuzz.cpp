// Fuzz target: the port notation of rules ("any", "80", "80:81", ":1024", "1024:", "!...").
// Any text either fails with EConvertError or gives a port test that the display form gives
// back unchanged, and that the port test of the matcher can evaluate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/Matcher.h"
#include "rules/AIds.h"
#include "support/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn::TPortTest t;
  try {
    t = tarn::ParsePortText(text);
  } catch (const tarn::EConvertError&) {
    return 0;
  }
  FUZZ_CHECK((t.Mode <= 4) || (t.Mode >= 10 && t.Mode <= 14));
  FUZZ_CHECK(t.Mode == 2 || t.Mode == 12 || t.End == 0);

  // The display form, with "NOT " written back as "!", parses to the same test.
  std::string shown = tarn::FormatPortText(t.Mode, t.From, t.End);
  if (shown.rfind("NOT ", 0) == 0) shown.replace(0, 4, "!");
  const tarn::TPortTest again = tarn::ParsePortText(shown);
  FUZZ_CHECK(again == t);

  // The empty port text of a non-TCP frame passes only the "any" test.
  FUZZ_CHECK(tarn::PortMatches(t.Mode, t.From, t.End, "") == (t.Mode == 0));
  for (const char* port : {"0", "1", "80", "1024", "65535"}) {
    const bool plain = tarn::PortMatches(t.Mode % 10, t.From, t.End, port);
    // A negated test passes exactly the ports the plain one refuses ("!any" passes any port).
    if (t.Mode > 10) FUZZ_CHECK(tarn::PortMatches(t.Mode, t.From, t.End, port) == !plain);
  }
  return 0;
}
