// One row of the IDS log: a rule hit with its time, the packet's two addresses and the rule's
// message and positions. Kept compact because the log may hold a million rows; texts are built
// when a row is shown, and the message string is shared with the rule set snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"
#include "logs/Ipv6Addresses.h"

namespace tarn {

struct TIdsLogRow {
  int64_t Time = 0;  // time_t of the hit
  std::shared_ptr<const std::string> Msg;
  // The rule as it was at the hit; kept alive by whoever holds the rows (TIdsLog), null when
  // the rows came without it.
  const TRuleStamp* Stamp = nullptr;
  int32_t Ruleset = 0;  // 0-based position of the set among the loaded sets
  int32_t Rule = 0;     // 0-based position of the rule in its set
  std::array<uint8_t, 4> Source{};
  std::array<uint8_t, 4> Dest{};
  bool HasSource = false;  // false: the frame was too short to hold the address
  bool HasDest = false;
  uint8_t AlertMode = 0;  // the rule's AlertMode, the row's icon index
  uint32_t FrameId = 0;   // the frame behind the hit in the alert frame store; 0: none
  // Set for a frame read as IPv6 (snort mode), whose addresses Source and Dest cannot hold.
  TIpv6Addresses Ipv6;

  std::string DateText() const;  // "dd.mm.yyyy", local time
  std::string TimeText() const;  // "hh:mm:ss", local time
  std::string SourceText() const;
  std::string DestText() const;
  const std::string& MsgText() const;  // empty when there is no message
  std::string RulesetText() const { return std::to_string(Ruleset); }
  std::string RuleText() const { return std::to_string(Rule); }
};

// The row for one hit (FrameId left 0; without withMessage, Msg left null, which spares the
// shared message's count for a row that is only formatted and dropped). The hit must name a rule of
// snapshot (as MatchRules over snapshot.Sets gives); AlertCount is not kept here but by whoever
// runs the matcher, one per hit.
TIdsLogRow MakeIdsLogRow(const TRulesetSnapshot& snapshot, TRuleHit hit,
                         const TDecodedPacket& packet, std::time_t now, bool withMessage = true);

}  // namespace tarn
