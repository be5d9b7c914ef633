// IDS log, traffic and event lines.
#include "logs/LogLines.h"

#include "analysis/MonitorRow.h"
#include "logs/IdsLogRow.h"

namespace tarn {
namespace {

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

const std::vector<TColumn> kEventColumns = {{"stamp", 0, false}, {"event", 0, false}};

TFormat LineForm(TFormat format) {
  return format == TFormat::Jsonl ? TFormat::Jsonl : TFormat::Tsv;
}

}  // namespace

void TIdsLineFormatter::Append(const TIdsLogRow& row, std::string& out) {
  if (!stampValid_ || row.Time != stampTime_) {
    stampTime_ = row.Time;
    stampValid_ = true;
    stampDate_ = row.DateText();
    stampClock_ = row.TimeText();
  }
  std::vector<std::string>& v = values_;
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
  out += FormatRow(format_, text ? kAlertTextColumns : kAlertColumns, v);
  out += '\n';
}

void AppendMonitorLine(TFormat format, const TMonitorRow& row, std::string& out) {
  // Every frame of a busy link passes here on the way to a log file: no copies of the columns.
  if (LineForm(format) == TFormat::Tsv) {
    for (int i = 0; i < kMonitorColumnCount; ++i) {
      if (i) out += '\t';
      AppendEscapedField(out, row.Column(i));
    }
    out += '\n';
    return;
  }
  std::vector<std::string> values;
  values.reserve(kMonitorColumnCount);
  for (int i = 0; i < kMonitorColumnCount; ++i) values.push_back(row.Column(i));
  out += FormatRow(LineForm(format), kMonitorColumns, values);
  out += '\n';
}

void AppendEventLine(TFormat format, std::time_t when, std::string_view text, std::string& out) {
  out += FormatRow(LineForm(format), kEventColumns, {StampText(when), std::string(text)});
  out += '\n';
}

}  // namespace tarn
