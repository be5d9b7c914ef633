// Building and showing IDS log rows.
#include "logs/IdsLogRow.h"

#include "base/TimeText.h"

namespace tarn {

std::string TIdsLogRow::DateText() const {
  return tarn::DateText(static_cast<std::time_t>(Time));
}
std::string TIdsLogRow::TimeText() const {
  return tarn::TimeText(static_cast<std::time_t>(Time));
}
std::string TIdsLogRow::SourceText() const {
  // The IPv6 block takes precedence; an IPv4 address gives text only when the frame was long
  // enough to hold it, and an empty string otherwise.
  if (Ipv6) return Ipv6Text(Ipv6.Source());
  return HasSource ? AddressText(Source.data()) : "";
}
std::string TIdsLogRow::DestText() const {
  if (Ipv6) return Ipv6Text(Ipv6.Dest());
  return HasDest ? AddressText(Dest.data()) : "";
}

const std::string& TIdsLogRow::MsgText() const {
  // The static empty string lets a reference be returned even when Msg is null.
  static const std::string empty;
  return Msg ? *Msg : empty;
}

TIdsLogRow MakeIdsLogRow(const TRulesetSnapshot& snapshot, TRuleHit hit,
                         const TDecodedPacket& packet, std::time_t now, bool withMessage) {
  TIdsLogRow row;
  row.Time = static_cast<int64_t>(now);
  if (withMessage) row.Msg = snapshot.MessageOf(hit.Ruleset, hit.Rule);
  // Stamp stays null when the snapshot has no stamps.
  if (snapshot.Stamps) row.Stamp = snapshot.Stamps->Of(hit.Ruleset, hit.Rule);
  row.Ruleset = hit.Ruleset;
  row.Rule = hit.Rule;
  row.Source = packet.SourceBytes;
  row.Dest = packet.DestBytes;
  row.HasSource = packet.HasSourceAddress;
  row.HasDest = packet.HasDestAddress;
  // The four-byte fields are copied for every frame, but the IPv6 addresses only when the frame
  // was read as version 6.
  if (packet.IpVersion == 6) row.Ipv6 = TIpv6Addresses(packet.Source6.data(), packet.Dest6.data());
  const TIdsRulesets& sets = snapshot.Sets;
  // AlertMode is set only when both indices fall inside the snapshot's sets; otherwise it stays 0.
  if (hit.Ruleset >= 0 && hit.Ruleset < sets.Count() && hit.Rule >= 0 &&
      hit.Rule < sets[hit.Ruleset].Rules.Count())
    row.AlertMode = sets[hit.Ruleset].Rules[hit.Rule].AlertMode;
  return row;
}

}  // namespace tarn
