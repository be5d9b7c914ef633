// Decoding, matching and the rows of `tarn scan`.
#include "cli/Scanner.h"

#include "analysis/DecodedPacket.h"
#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "logs/IdsLogRow.h"

namespace tarn::cli {
namespace {

// The IDS log row: the tab-separated order, and the text form with the message last.
const std::vector<TColumn> kAlertColumns = {
    {"date", 10, false},   {"time", 8, false},   {"source", 15, false}, {"dest", 15, false},
    {"message", 0, false}, {"ruleset", 0, true}, {"rule", 0, true},     {"alertMode", 0, true}};
const std::vector<TColumn> kAlertTextColumns = {
    {"date", 10, false},  {"time", 8, false}, {"source", 15, false},  {"dest", 15, false},
    {"ruleset", 3, true}, {"rule", 5, true},  {"alertMode", 3, true}, {"message", 0, false}};

const std::vector<TColumn> kMonitorColumns = {
    {"stamp", 0, false}, {"protocol", 0, false}, {"source", 0, false}, {"sourcePort", 0, false},
    {"dest", 0, false},  {"destPort", 0, false}, {"ttl", 0, true},     {"seq", 0, true},
    {"ack", 0, true},    {"content", 0, false}};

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
  if (monitor_) {
    WriteMonitor(MakeMonitorRow(packet, when, names_));
  } else {
    for (const TRuleHit& hit : hits_) WriteAlert(MakeIdsLogRow(*rules_, hit, packet, when));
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
  std::vector<std::string>& v = alertValues_;
  v.resize(8);
  const bool text = format_ == TFormat::Text;
  v[0] = stampDate_;
  v[1] = stampClock_;
  v[2] = row.SourceText();
  v[3] = row.DestText();
  v[text ? 7 : 4] = row.MsgText();
  v[text ? 4 : 5] = row.RulesetText();
  v[text ? 5 : 6] = row.RuleText();
  v[text ? 6 : 7] = std::to_string(row.AlertMode);
  std::string line = FormatRow(format_, text ? kAlertTextColumns : kAlertColumns, v);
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
