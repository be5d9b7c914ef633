// IDS log, traffic and event lines. Numbers and addresses are written to buffers on the stack and
// every value goes into the line as a view: a line costs no allocation of its own.
#include "logs/LogLines.h"

#include <array>
#include <charconv>

#include "analysis/MonitorRow.h"
#include "analysis/ProtocolNames.h"
#include "base/TimeText.h"
#include "logs/IdsLogRow.h"

namespace tarn {
namespace {

// The tsv and jsonl order of an IDS row. The widths pad only the text form, and the three true
// flags make JSON write ruleset, rule and alertMode as bare numbers.
constexpr TColumn kAlertColumns[] = {
    {"date", 10, false},   {"time", 8, false},   {"source", 15, false}, {"dest", 15, false},
    {"message", 0, false}, {"ruleset", 0, true}, {"rule", 0, true},     {"alertMode", 0, true}};
// The same eight keys with the message moved last, so its open length never pushes later columns
// out of line. Append picks this table only for TFormat::Text.
constexpr TColumn kAlertTextColumns[] = {
    {"date", 10, false},  {"time", 8, false}, {"source", 15, false},  {"dest", 15, false},
    {"ruleset", 3, true}, {"rule", 5, true},  {"alertMode", 3, true}, {"message", 0, false}};
constexpr size_t kAlertColumnCount = std::size(kAlertColumns);

// Without the content, which is written apart (its bytes below 32 are left out).
constexpr TColumn kMonitorColumns[] = {
    {"stamp", 0, false},      {"protocol", 0, false}, {"source", 0, false},
    {"sourcePort", 0, false}, {"dest", 0, false},     {"destPort", 0, false},
    {"ttl", 0, true},         {"seq", 0, true},       {"ack", 0, true}};
// The monitor row has one column more than this table, the content, which Append writes itself
// after the table's nine values.
static_assert(std::size(kMonitorColumns) + 1 == kMonitorColumnCount);

constexpr TColumn kEventColumns[] = {{"stamp", 0, false}, {"event", 0, false}};

// Maps every form but Jsonl to Tsv, so traffic and event lines never get the padded text layout
// and Text becomes tab-separated.
TFormat LineForm(TFormat format) {
  return format == TFormat::Jsonl ? TFormat::Jsonl : TFormat::Tsv;
}

// A decimal number in a buffer that outlives the view.
template <size_t N, typename T>
std::string_view Decimal(std::array<char, N>& buf, T value) {
  // to_chars writes no terminator and returns the end pointer, so the view spans exactly the
  // digits. For example, 4321 gives a four-byte view into buf that is valid only while buf lives.
  return {buf.data(), std::to_chars(buf.data(), buf.data() + N, value).ptr};
}

// Room for the longest text of an IPv6 address, "ffff:...:ffff:255.255.255.255".
using TAddressBuffer = std::array<char, 46>;

// An absent IPv4 address gives an empty view, so the column stays blank instead of showing an
// address.
std::string_view Address(TAddressBuffer& buf, const std::array<uint8_t, 4>& bytes, bool has) {
  if (!has) return {};
  return {buf.data(), AddressDigits(bytes.data(), buf.data())};
}

// Ipv6Text returns an owned string that dies with this call, so its bytes are copied into the
// caller's buffer; at most 46 bytes are kept.
std::string_view Address6(TAddressBuffer& buf, const uint8_t* bytes) {
  const std::string text = Ipv6Text(bytes);
  const size_t n = std::min(text.size(), buf.size());
  std::copy_n(text.data(), n, buf.data());
  return {buf.data(), n};
}

}  // namespace

// Reformats only when the second differs from the cached one. The first call always formats
// because valid_ starts false: frames at 100, 100, 101 format twice.
void TSecondTexts::Set(std::time_t t) {
  if (valid_ && t == second_) return;
  valid_ = true;
  second_ = t;
  date_ = DateText(t);
  time_ = TimeText(t);
  stamp_.assign(date_).append("  ").append(time_);
}

void TIdsLineFormatter::Append(const TIdsLogRow& row, std::string& out) {
  Append(row, row.MsgText(), out);
}

// Every view in v points into stamp_ or into buffers declared here, and these live until AppendRow
// returns, so the values need no allocation.
void TIdsLineFormatter::Append(const TIdsLogRow& row, std::string_view msg, std::string& out) {
  stamp_.Set(static_cast<std::time_t>(row.Time));
  TAddressBuffer source, dest;
  std::array<char, 12> ruleset, rule, mode;
  const std::string_view rulesetText = Decimal(ruleset, row.Ruleset);
  const std::string_view ruleText = Decimal(rule, row.Rule);
  const std::string_view modeText = Decimal(mode, static_cast<unsigned>(row.AlertMode));
  const bool text = format_ == TFormat::Text;
  std::string_view v[kAlertColumnCount];
  v[0] = stamp_.Date();
  v[1] = stamp_.Time();
  v[2] =
      row.Ipv6 ? Address6(source, row.Ipv6.Source()) : Address(source, row.Source, row.HasSource);
  v[3] = row.Ipv6 ? Address6(dest, row.Ipv6.Dest()) : Address(dest, row.Dest, row.HasDest);
  // In the text form the message goes to slot 7 and ruleset, rule and mode shift to slots 4 to 6,
  // matching kAlertTextColumns. Otherwise slots 4 to 7 hold message, ruleset, rule and mode.
  v[text ? 7 : 4] = msg;
  v[text ? 4 : 5] = rulesetText;
  v[text ? 5 : 6] = ruleText;
  v[text ? 6 : 7] = modeText;
  AppendRow(format_, text ? kAlertTextColumns : kAlertColumns, v, kAlertColumnCount, out);
  out += '\n';
}

// The protocol text is the only owned string; every other value is a view into stamp_ or into the
// stack buffers declared here.
void TMonitorLineFormatter::Append(const TDecodedPacket& packet, std::time_t when,
                                   const TProtocolNames& names, std::string& out) {
  stamp_.Set(when);
  const std::string protocol = ProtocolText(packet, names);
  TAddressBuffer source, dest;
  std::array<char, 12> sourcePort, destPort, ttl, seq, ack;
  // A negative port number means no port and gives an empty column rather than a number.
  const std::string_view v[std::size(kMonitorColumns)] = {
      stamp_.Stamp(),
      protocol,
      packet.IpVersion == 6 ? Address6(source, packet.Source6.data())
                            : Address(source, packet.SourceBytes, packet.HasSourceAddress),
      packet.SourcePortNumber >= 0 ? Decimal(sourcePort, packet.SourcePortNumber)
                                   : std::string_view(),
      packet.IpVersion == 6 ? Address6(dest, packet.Dest6.data())
                            : Address(dest, packet.DestBytes, packet.HasDestAddress),
      packet.DestPortNumber >= 0 ? Decimal(destPort, packet.DestPortNumber) : std::string_view(),
      Decimal(ttl, static_cast<unsigned>(packet.TTL)),
      Decimal(seq, packet.Seq),
      Decimal(ack, packet.Ack)};
  // Tab-separated in text as in tsv, only its texts shown as in the text form.
  const TFormat form = LineForm(format_);
  // The text form writes each value with AppendTextField followed by a tab, with no column
  // padding, so the content follows the ninth tab.
  if (format_ == TFormat::Text) {
    for (size_t i = 0; i < std::size(v); ++i) {
      AppendTextField(out, v[i]);
      out += '\t';
    }
  } else {
    // The row is left open (last argument false) so that the content can follow: in JSON as a
    // "content" member, in tsv after a tab.
    AppendRow(form, kMonitorColumns, v, std::size(v), out, false);
    out += form == TFormat::Jsonl ? ",\"content\":" : "\t";
  }
  // The content is written with format_, not form, so Text keeps its own rendering of the bytes
  // even though its layout is tab-separated.
  AppendPrintableValue(format_, out, packet.Content);
  // Closes the JSON object that AppendRow left open.
  if (form == TFormat::Jsonl) out += '}';
  out += '\n';
}

// Unlike the two formatters, this keeps no per-second cache: StampText runs for every event.
void AppendEventLine(TFormat format, std::time_t when, std::string_view text, std::string& out) {
  const std::string stamp = StampText(when);
  const std::string_view values[] = {stamp, text};
  AppendRow(LineForm(format), kEventColumns, values, std::size(values), out);
  out += '\n';
}

}  // namespace tarn
