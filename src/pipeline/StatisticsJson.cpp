// The statistics of a run as JSON.
#include "pipeline/StatisticsJson.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/ProtocolNames.h"
#include "base/InternalNetwork.h"
#include "logs/LineFormat.h"

namespace tarn {

namespace {

// Decimal digits of n, written bare as a JSON number.
void AppendNumber(std::string& out, uint64_t n) {
  out += std::to_string(n);
}

// The share part/whole with six decimals, so 3 hits of 8 alerts gives 0.375000; a whole of 0
// writes 0.000000 instead of dividing by zero.
void AppendShare(std::string& out, uint64_t part, uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f",
                whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole));
  out += text;
}

// One key whose value is the heaviest kStatisticsTop addresses of top, heaviest first, one object
// a line; the trailing comma holds because further keys follow both calls.
void AppendAddresses(std::string& out, const char* key, const TTopAddresses& top,
                     const std::string& internalNetwork) {
  out += "  \"";
  out += key;
  out += "\": [";
  const auto entries = top.Top(kStatisticsTop);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::string text = e.Address.Text();
    out += i ? ",\n    " : "\n    ";
    out += "{\"address\": ";
    AppendJsonString(out, text);
    out += ", \"alerts\": ";
    AppendNumber(out, e.Count);
    out += ", \"error\": ";
    AppendNumber(out, e.Error);
    out += ", \"internal\": ";
    // Family 0 marks a frame without that address: its text is empty and it is written as not
    // internal without asking the network prefix.
    out += e.Address.Family != 0 && AddressIsInternal(text, internalNetwork) ? "true" : "false";
    out += "}";
  }
  // An empty list closes on the same line as [], a filled one on a new line indented two spaces.
  out += entries.empty() ? "],\n" : "\n  ],\n";
}

// field picks which counter of each bucket is written, for the s.Count() buckets in the order At
// gives them.
void AppendSeries(std::string& out, const TSecondSeries& s, uint64_t TSecondBucket::*field) {
  out += "[";
  for (size_t i = 0; i < s.Count(); ++i) {
    if (i) out += ", ";
    AppendNumber(out, s.At(i).*field);
  }
  out += "]";
}

}  // namespace

// Appends the keys in a fixed order: totals, rules, address exactness and tables, protocols, then
// the series by second.
std::string StatisticsJson(const TTrafficCounts& counts, const TProtocolNames& names,
                           const std::string& internalNetwork, uint64_t dropped) {
  std::string out = "{\n  \"frames\": ";
  AppendNumber(out, counts.Frames);
  out += ",\n  \"alerts\": ";
  AppendNumber(out, counts.Alerts);
  out += ",\n  \"bytes\": ";
  AppendNumber(out, counts.Bytes);
  out += ",\n  \"dropped\": ";
  AppendNumber(out, dropped);
  out += ",\n  \"top_rules\": [";
  const auto rules = counts.TopRules(kStatisticsTop);
  for (size_t i = 0; i < rules.size(); ++i) {
    const TRuleTally& r = rules[i];
    out += i ? ",\n    " : "\n    ";
    out += "{\"set\": " + std::to_string(r.Set) + ", \"rule\": " + std::to_string(r.Rule) +
           ", \"set_name\": ";
    AppendJsonString(out, r.SetName);
    out += ", \"message\": ";
    AppendJsonString(out, r.Message);
    out += ", \"hits\": ";
    AppendNumber(out, r.Hits);
    out += ", \"share\": ";
    // The share is of all hits, counts.Alerts, not of frames.
    AppendShare(out, r.Hits, counts.Alerts);
    out += "}";
  }
  out += rules.empty() ? "],\n" : "\n  ],\n";
  // Exact while no address was pushed out of either table; else "error" bounds each count.
  out += "  \"addresses_exact\": ";
  out += counts.Sources.Exact() && counts.Dests.Exact() ? "true" : "false";
  out += ",\n";
  AppendAddresses(out, "top_sources", counts.Sources, internalNetwork);
  AppendAddresses(out, "top_destinations", counts.Dests, internalNetwork);

  // Every protocol slot with a frame, kNoProtocol included for frames without a protocol; the
  // stable sort keeps equal counts in ascending protocol number.
  std::vector<size_t> protocols;
  for (size_t p = 0; p <= kNoProtocol; ++p)
    if (counts.ProtocolFrames[p]) protocols.push_back(p);
  std::stable_sort(protocols.begin(), protocols.end(), [&](size_t a, size_t b) {
    return counts.ProtocolFrames[a] > counts.ProtocolFrames[b];
  });
  out += "  \"protocols\": [";
  for (size_t i = 0; i < protocols.size(); ++i) {
    const size_t p = protocols[i];
    out += i ? ",\n    " : "\n    ";
    out += "{\"number\": ";
    out += p == kNoProtocol ? "null" : std::to_string(p);
    out += ", \"name\": ";
    AppendJsonString(out,
                     p == kNoProtocol ? std::string("(none)") : names.NameOf(static_cast<int>(p)));
    out += ", \"frames\": ";
    AppendNumber(out, counts.ProtocolFrames[p]);
    out += ", \"bytes\": ";
    AppendNumber(out, counts.ProtocolBytes[p]);
    out += "}";
  }
  out += protocols.empty() ? "],\n" : "\n  ],\n";

  const TSecondSeries& s = counts.Seconds;
  // first is 0 for an empty series; width is the seconds each bucket covers, so bucket i starts at
  // first + i * width.
  out += "  \"seconds\": {\"first\": " + std::to_string(s.Count() ? s.First() : 0) +
         ", \"width\": " + std::to_string(s.Width()) + ",\n    \"frames\": ";
  AppendSeries(out, s, &TSecondBucket::Frames);
  out += ",\n    \"alerts\": ";
  AppendSeries(out, s, &TSecondBucket::Alerts);
  out += ",\n    \"bytes\": ";
  AppendSeries(out, s, &TSecondBucket::Bytes);
  out += "}\n}\n";
  return out;
}

}  // namespace tarn
