// Decoding, matching and the rows of `tarn scan`.
#include "cli/Scanner.h"

#include <algorithm>
#include <filesystem>

#include "analysis/DecodedPacket.h"
#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "logs/IdsLogRow.h"

namespace tarn::cli {
namespace {

const std::vector<TColumn> kMonitorColumns = {
    {"stamp", 0, false}, {"protocol", 0, false}, {"source", 0, false}, {"sourcePort", 0, false},
    {"dest", 0, false},  {"destPort", 0, false}, {"ttl", 0, true},     {"seq", 0, true},
    {"ack", 0, true},    {"content", 0, false}};

// A set by its name, or by its file's name when it has none (imported sets).
std::string SetName(const TIdsRuleset& set) {
  if (!set.Rulesetname.empty()) return set.Rulesetname;
  return std::filesystem::path(set.Rulesetfilename).filename().string();
}

}  // namespace

TScanner::TScanner(std::shared_ptr<const TRulesetSnapshot> rules, std::string internalNetwork,
                   const TProtocolNames& names, TFormat format, bool monitor, std::FILE* out)
    : rules_(std::move(rules)),
      internalNetwork_(std::move(internalNetwork)),
      names_(names),
      format_(format),
      monitor_(monitor),
      out_(out) {
  if (rules_->Compiled) fast_ = std::make_unique<TFastMatcher>(rules_->Compiled);
}

void TScanner::HandleFrame(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                           std::time_t when) {
  if (profile_) {
    HandleFrameProfiled(frame, capturedLength, wireLength, when);
    return;
  }
  // The monitor rows and the reference matcher read the texts; alert rows and the compiled
  // matcher do not.
  const TDecodedPacket packet = monitor_ || !fast_
                                    ? DecodeFrame(frame, capturedLength, wireLength)
                                    : DecodeFrameRaw(frame, capturedLength, wireLength);
  hits_.clear();
  // The one place where frames meet the rules.
  if (fast_)
    fast_->Match(packet, internalNetwork_, hits_);
  else
    MatchRules(rules_->Sets, packet, internalNetwork_, hits_);
  ++totals_.Frames;
  totals_.Alerts += hits_.size();
  totals_.Bytes += wireLength;
  WriteRows(packet, when);
}

void TScanner::WriteRows(const TDecodedPacket& packet, std::time_t when) {
  if (monitor_) {
    WriteMonitor(MakeMonitorRow(packet, when, names_));
  } else {
    for (const TRuleHit& hit : hits_) WriteAlert(MakeIdsLogRow(*rules_, hit, packet, when));
  }
}

void TScanner::StartProfile() {
  if (!fast_) return;
  profile_ = std::make_unique<TProfile>(fast_->Rules().Rules().size());
  profile_->LastEnd = TMatchProfile::Now();
}

void TScanner::HandleFrameProfiled(const uint8_t* frame, uint32_t capturedLength,
                                   uint32_t wireLength, std::time_t when) {
  TProfile& p = *profile_;
  const uint64_t start = TMatchProfile::Now();
  p.Reading += start - p.LastEnd;
  const TDecodedPacket packet = monitor_ ? DecodeFrame(frame, capturedLength, wireLength)
                                         : DecodeFrameRaw(frame, capturedLength, wireLength);
  const uint64_t decoded = TMatchProfile::Now();
  hits_.clear();
  fast_->MatchProfiled(packet, internalNetwork_, hits_, p.Match);
  const uint64_t matched = TMatchProfile::Now();
  ++totals_.Frames;
  totals_.Alerts += hits_.size();
  totals_.Bytes += wireLength;
  WriteRows(packet, when);
  p.LastEnd = TMatchProfile::Now();
  p.Decoding += decoded - start;
  p.Matching += matched - decoded;
  p.Writing += p.LastEnd - matched;
}

void TScanner::WriteProfile(std::FILE* to, size_t top) const {
  if (!profile_) return;
  const TProfile& p = *profile_;
  const std::vector<TCompiledRule>& compiled = fast_->Rules().Rules();
  const uint64_t prefilter = std::min(p.Match.PrefilterNanos, p.Matching);
  const double total = static_cast<double>(p.Reading + p.Decoding + p.Matching + p.Writing) / 100.0;
  auto share = [total](uint64_t part) {
    return total > 0 ? static_cast<double>(part) / total : 0.0;
  };
  std::fprintf(to,
               "tarn: profile (profiling may cost up to 2x the scan time; a rule's time is "
               "estimated from one check in %llu)\n",
               static_cast<unsigned long long>(TMatchProfile::kTimedEvery));
  std::fprintf(to,
               "tarn: %.3f s: reading %.1f%%, decoding %.1f%%, prefilter %.1f%%, rule tests "
               "%.1f%%, writing rows %.1f%%\n",
               total / 1e7, share(p.Reading), share(p.Decoding), share(prefilter),
               share(p.Matching - prefilter), share(p.Writing));

  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < compiled.size(); ++i)
    if (p.Match.Rules[i].Checks > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return p.Match.Rules[a].Nanos() > p.Match.Rules[b].Nanos();
  });
  if (order.size() > top) order.resize(top);
  std::fprintf(to, "%4s %6s %10s %12s %10s %10s %9s  %-16s %s\n", "set", "rule", "sid", "checks",
               "hits", "total ms", "ns/check", "ruleset", "message");
  for (const uint32_t i : order) {
    const TCompiledRule& c = compiled[i];
    const TRuleCost& cost = p.Match.Rules[i];
    const TIdsRuleset& set = rules_->Sets[c.Set];
    const double nanos = cost.Nanos();
    std::fprintf(to, "%4d %6d %10d %12llu %10llu %10.3f %9.1f  %-16s %s\n", c.Set, c.Rule,
                 set.Rules[c.Rule].Sid, static_cast<unsigned long long>(cost.Checks),
                 static_cast<unsigned long long>(cost.Hits), nanos / 1e6,
                 nanos / static_cast<double>(cost.Checks), EscapeField(SetName(set)).c_str(),
                 EscapeField(*rules_->MessageOf(c.Set, c.Rule)).c_str());
  }
}

void TScanner::WriteAlert(const TIdsLogRow& row) {
  // Frames of one second share their date and time texts: local time is looked up once.
  if (!stampValid_ || row.Time != stampTime_) {
    stampTime_ = row.Time;
    stampValid_ = true;
    stampDate_ = row.DateText();
    stampClock_ = row.TimeText();
  }
  // The value texts keep their buffers from row to row.
  std::string line = FormatIdsLogRow(format_, row, stampDate_, stampClock_, alertValues_);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
}

void TScanner::WriteMonitor(const TMonitorRow& row) {
  // The traffic monitor's rows are tab-separated in the text form too.
  const TFormat format = format_ == TFormat::Jsonl ? TFormat::Jsonl : TFormat::Tsv;
  std::vector<std::string> values;
  values.reserve(kMonitorColumnCount);
  for (int i = 0; i < kMonitorColumnCount; ++i) values.push_back(row.Column(i));
  std::string line = FormatRow(format, kMonitorColumns, values) + '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
}

}  // namespace tarn::cli
