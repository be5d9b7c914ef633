// Compiling the loaded rule sets for TFastMatcher.
#include "analysis/CompiledRules.h"

#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"

namespace tarn {
namespace {

constexpr int32_t kMaxByteSum = 4 * 255;

// False when the port condition can never hold (a mode outside 0-4 and 10-14).
bool CompilePort(uint8_t mode, int32_t from, int32_t end, TPortRange& out) {
  out = TPortRange{};
  if (mode == 0) return true;
  if ((mode > 4 && mode < 10) || mode > 14) return false;
  out.Any = false;
  out.Negate = mode >= 10;
  switch (mode % 10) {
    case 0:  // only "not nothing": every present port
      out.Low = 1;
      out.High = 0;
      break;
    case 1:
      out.Low = out.High = from;
      break;
    case 2:
      out.Low = from;
      out.High = end;
      break;
    case 3:
      out.Low = std::numeric_limits<int64_t>::min();
      out.High = from;
      break;
    case 4:
      out.Low = from;
      out.High = std::numeric_limits<int64_t>::max();
      break;
  }
  return true;
}

bool InRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

// Everything but the content pattern; false when the rule can never match.
bool CompileHead(const TIdsRule& r, TCompiledRule& c) {
  if (r.Source > segInternal || r.Dest > segInternal) return false;
  if (!CompilePort(r.SourcePortmode, r.SourcePortFrom, r.SourcePortEnd, c.SourcePort) ||
      !CompilePort(r.DestPortmode, r.DestPortFrom, r.DestPortEnd, c.DestPort))
    return false;
  // Only TCP frames carry ports, so any port condition fails every other protocol.
  if (r.Protocol != kProtocolTcp && (!c.SourcePort.Any || !c.DestPort.Any)) return false;
  if (r.TTL != 0 && !InRange(r.TTL, 1, 255)) return false;
  if (r.Seq != 0 && !InRange(r.Seq, 1, kMaxByteSum)) return false;
  if (r.Ack != 0 && !InRange(r.Ack, 1, kMaxByteSum)) return false;
  c.Source = r.Source;
  c.Dest = r.Dest;
  c.TTL = r.TTL;
  c.Seq = r.Seq;
  c.Ack = r.Ack;
  c.Sameip = r.Sameip == 1;
  return true;
}

// The content test decided once: the pattern is folded before its hex section is decoded, so a
// hex-written capital can never be found in folded content.
bool CompileContent(const TIdsRule& r, TCompiledRule& c) {
  if (r.Content.empty()) return true;
  const bool fold = r.Nocase == 1;
  std::string pattern = r.Content;
  if (fold)
    for (char& ch : pattern)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  std::optional<std::string> needle = DecodeHexSection(pattern);
  if (!needle || needle->empty()) return false;
  bool letters = false;
  for (const char ch : *needle) {
    if (fold && ch >= 'A' && ch <= 'Z') return false;
    letters = letters || (ch >= 'a' && ch <= 'z');
  }
  if (r.Depth < 0) return false;
  if (r.Depth > 0 && static_cast<size_t>(r.Depth) < needle->size()) return false;
  c.HasContent = true;
  c.Caseless = fold && letters;
  c.Offset = r.Offset;
  c.Depth = r.Depth;
  c.Needle = std::move(*needle);
  return true;
}

void FilePlain(const TCompiledRule& c, uint32_t index, TPlainRules& plain) {
  auto file = [&](std::vector<std::vector<uint32_t>>& lists, size_t size, int32_t value) {
    if (lists.empty()) lists.resize(size);
    lists[static_cast<size_t>(value)].push_back(index);
  };
  if (c.TTL != 0)
    file(plain.ByTTL, 256, c.TTL);
  else if (c.Seq != 0)
    file(plain.BySeq, kMaxByteSum + 1, c.Seq);
  else if (c.Ack != 0)
    file(plain.ByAck, kMaxByteSum + 1, c.Ack);
  else
    plain.Always.push_back(index);
}

}  // namespace

std::shared_ptr<const TCompiledRules> TCompiledRules::Compile(const TIdsRulesets& sets,
                                                              TPrefilterKind kind) {
  auto out = std::make_shared<TCompiledRules>();
  std::map<std::pair<std::string, bool>, uint32_t> patternIds;
  for (int s = 0; s < sets.Count(); ++s) {
    const TIdsRules& rules = sets[s].Rules;
    out->sourceRules_ += static_cast<size_t>(rules.Count());
    for (int i = 0; i < rules.Count(); ++i) {
      const TIdsRule& r = rules[i];
      TCompiledRule c;
      c.Set = s;
      c.Rule = i;
      c.Protocol = r.Protocol;
      if (!CompileHead(r, c) || !CompileContent(r, c)) continue;
      auto& group = out->groups_[r.Protocol];
      if (!group) group = std::make_unique<TProtocolGroup>();
      const auto index = static_cast<uint32_t>(out->rules_.size());
      const int pair = r.Source * 3 + r.Dest;
      if (c.HasContent) {
        auto [it, added] = patternIds.try_emplace({c.Needle, c.Caseless}, out->patterns_.size());
        if (added) {
          out->patterns_.push_back({c.Needle, c.Caseless});
          out->rulesOfPattern_.emplace_back();
        }
        c.Pattern = it->second;
        out->rulesOfPattern_[c.Pattern].push_back(index);
        group->HasContent[static_cast<size_t>(pair)] = true;
      } else {
        FilePlain(c, index, group->Plain[static_cast<size_t>(pair)]);
      }
      out->rules_.push_back(std::move(c));
    }
  }
  if (!out->patterns_.empty()) {
    try {
      out->prefilter_ = MakeContentPrefilter(out->patterns_, kind);
    } catch (const std::runtime_error&) {
      // A database the engine refuses must not cost the detection: the portable scanner takes
      // any byte pattern.
      out->prefilter_ = MakePortablePrefilter(out->patterns_);
    }
  }
  return out;
}

}  // namespace tarn
