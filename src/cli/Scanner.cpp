// Decoding, matching and the rows of `tarn scan`.
#include "cli/Scanner.h"

#include <algorithm>
#include <filesystem>

#include "analysis/DecodedPacket.h"
#include "analysis/ProtocolNames.h"
#include "logs/IdsLogRow.h"
#include "logs/LogLines.h"

namespace tarn::cli {
namespace {

// A set by its name, or by its file's name when it has none (imported sets).
std::string SetName(const TIdsRuleset& set) {
  // Only the last path component is kept: a set read from rules/local.isf without a name shows as
  // local.isf.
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
      out_(out),
      formatters_(format) {}

TScanner::~TScanner() = default;

void TScanner::SetThreads(unsigned threads) {
  // Any earlier matcher is dropped first, so calling again with 1, or while profiling, returns
  // HandleFrame to the single-thread path.
  parallel_.reset();
  if (threads <= 1 || profile_) return;
  // The match threads also write the lines, each with formatters of its own; this thread counts
  // and writes them out.
  auto makeFormatter = [this]() -> TParallelMatcher::TFormatter {
    // Each call of the factory makes one formatter set, held by the closure it returns, so no two
    // match threads share the per-second texts of TRowFormatters.
    auto formatters = std::make_shared<TRowFormatters>(format_);
    return [this, formatters](const TMatchedFrame& m, std::string& out) {
      AppendRows(*formatters, *m.Snapshot, *m.Packet, m.Hits, static_cast<std::time_t>(m.Seconds),
                 out);
    };
  };
  parallel_ = std::make_unique<TParallelMatcher>(
      threads, false,
      [this](const TMatchedFrame& m) {
        if (statistics_) statistics_->Count(m.Snapshot, *m.Packet, m.Hits, m.WireLength, m.Seconds);
        Deliver(m.Hits, m.Bytes, m.CapturedLength, m.WireLength, m.Seconds, m.Microseconds, m.Text);
      },
      [this] {
        TParallelMatchOptions options;
        // The match threads format; this thread only writes out, and counts the decoded fields
        // for the statistics.
        options.KeepPackets = statistics_ != nullptr;
        return options;
      }(),
      makeFormatter);
}

void TScanner::HandleFrame(const uint8_t* frame, uint32_t capturedLength, uint32_t wireLength,
                           int64_t seconds, int32_t microseconds, TFrameKeeper* keeper,
                           void* unit) {
  // The checks run in this order: with parallel matching set up, frames go to the match threads
  // (StartProfile switches them off); otherwise a running profile takes over from the plain path.
  if (parallel_) {
    parallel_->Add(rules_, internalNetwork_, frame, capturedLength, wireLength, seconds,
                   microseconds, keeper, unit);
    return;
  }
  if (profile_) {
    HandleFrameProfiled(frame, capturedLength, wireLength, seconds, microseconds);
    return;
  }
  // hits_ is reused from frame to frame and must be empty before Match appends to it.
  hits_.clear();
  // The one place where frames meet the rules.
  TDecodedPacket packet;
  matcher_.Match(rules_.get(), internalNetwork_, frame, capturedLength, wireLength, packet, hits_);
  FormatAndDeliver(packet, frame, capturedLength, wireLength, seconds, microseconds);
}

void TScanner::ReadDone(int frames, bool last) {
  // With one thread every frame is delivered inside HandleFrame, so nothing is held to flush.
  if (parallel_) parallel_->ReadDone(frames, last);
}

void TScanner::AppendRows(TRowFormatters& formatters, const TRulesetSnapshot& rules,
                          const TDecodedPacket& packet, std::span<const TRuleHit> hits,
                          std::time_t when, std::string& out) const {
  // Monitor mode writes one row per frame whether or not it raised hits; otherwise a frame without
  // hits appends nothing and each hit gets its own IDS row.
  if (monitor_) {
    formatters.Monitor.Append(packet, when, names_, out);
    return;
  }
  // The message is read where the snapshot keeps it: copying its shared pointer into every row
  // would make match threads fight over its count.
  for (const TRuleHit& hit : hits) {
    const auto& msg = rules.MessageOf(hit.Ruleset, hit.Rule);
    // A rule without a message gets an empty message field.
    formatters.Alerts.Append(MakeIdsLogRow(rules, hit, packet, when, false),
                             msg ? std::string_view(*msg) : std::string_view(), out);
  }
}

void TScanner::Deliver(std::span<const TRuleHit> hits, const uint8_t* frame,
                       uint32_t capturedLength, uint32_t wireLength, int64_t seconds,
                       int32_t microseconds, std::string_view lines) {
  // Every frame counts, alerted or not; Bytes sums wire lengths, so a 1514-byte frame captured at
  // 96 bytes adds 1514.
  ++totals_.Frames;
  totals_.Alerts += hits.size();
  totals_.Bytes += wireLength;
  if (!lines.empty()) std::fwrite(lines.data(), 1, lines.size(), out_);
  // Both callbacks fire only for frames with hits, after the lines were written, OnAlertHits
  // before OnAlertFrame.
  if (!hits.empty() && OnAlertHits) OnAlertHits(hits, frame, capturedLength, wireLength, seconds);
  if (!hits.empty() && OnAlertFrame)
    OnAlertFrame(frame, capturedLength, wireLength, seconds, microseconds);
}

void TScanner::FormatAndDeliver(const TDecodedPacket& packet, const uint8_t* frame,
                                uint32_t capturedLength, uint32_t wireLength, int64_t seconds,
                                int32_t microseconds) {
  // lines_ keeps its capacity; clearing it keeps the previous frame's rows from being written
  // again.
  lines_.clear();
  if (statistics_) statistics_->Count(rules_.get(), packet, hits_, wireLength, seconds);
  AppendRows(formatters_, *rules_, packet, hits_, static_cast<std::time_t>(seconds), lines_);
  Deliver(hits_, frame, capturedLength, wireLength, seconds, microseconds, lines_);
}

void TScanner::StartProfile() {
  // Without compiled rules profiling does not start: profile_ stays null, HandleFrame keeps the
  // plain path and WriteProfile prints nothing.
  if (!rules_->Compiled) return;
  // The profile measures one thread's path.
  parallel_.reset();
  fast_ = std::make_unique<TFastMatcher>(rules_->Compiled);
  // One cost slot per compiled rule, indexed like fast_->Rules().Rules(), which WriteProfile
  // relies on.
  profile_ = std::make_unique<TProfile>(fast_->Rules().Rules().size());
  // Starting the clock here makes the time before the first frame count as reading.
  profile_->LastEnd = TMatchProfile::Now();
}

void TScanner::HandleFrameProfiled(const uint8_t* frame, uint32_t capturedLength,
                                   uint32_t wireLength, int64_t seconds, int32_t microseconds) {
  TProfile& p = *profile_;
  const uint64_t start = TMatchProfile::Now();
  // Reading is the time spent outside this handler since the previous frame ended, that is, in the
  // capture source.
  p.Reading += start - p.LastEnd;
  const TDecodedPacket packet = DecodeFrameRaw(rules_->Mode, frame, capturedLength, wireLength);
  const uint64_t decoded = TMatchProfile::Now();
  hits_.clear();
  fast_->MatchProfiled(packet, internalNetwork_, hits_, p.Match);
  const uint64_t matched = TMatchProfile::Now();
  // Writing covers statistics, formatting, output and the alert callbacks, all inside
  // FormatAndDeliver.
  FormatAndDeliver(packet, frame, capturedLength, wireLength, seconds, microseconds);
  p.LastEnd = TMatchProfile::Now();
  p.Decoding += decoded - start;
  p.Matching += matched - decoded;
  p.Writing += p.LastEnd - matched;
}

void TScanner::WriteProfile(std::FILE* to, size_t top) const {
  if (!profile_) return;
  const TProfile& p = *profile_;
  const std::vector<TCompiledRule>& compiled = fast_->Rules().Rules();
  // Clamped so that Matching minus prefilter below cannot wrap around as an unsigned value.
  const uint64_t prefilter = std::min(p.Match.PrefilterNanos, p.Matching);
  // Dividing by 100 makes share() yield percents: with 4e9 ns in all, total is 4e7, so 1e9 ns of
  // reading gives 25.0, and total / 1e7 prints 4.000 s.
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
  // Rules never checked are left out; the rest sort by estimated time, most first, and stable_sort
  // keeps compiled order among equal times.
  for (uint32_t i = 0; i < compiled.size(); ++i)
    if (p.Match.Rules[i].Checks > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return p.Match.Rules[a].Nanos() > p.Match.Rules[b].Nanos();
  });
  // top caps the table; with top 0 only the header line is printed.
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
                 nanos / static_cast<double>(cost.Checks), TextField(SetName(set)).c_str(),
                 TextField(*rules_->MessageOf(c.Set, c.Rule)).c_str());
  }
}

}  // namespace tarn::cli
