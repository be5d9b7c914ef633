// What the statistics window and `tarn scan --stats` show: hits per rule, the addresses that
// raise the most alerts, the protocol mix and frames, alerts and bytes per second. The capture
// worker counts every frame into structures of fixed size, without a lock and without allocating
// (a rule set reload aside); the reader gets a copy that the worker publishes when asked, at most
// one a read of the adapter, so the worker never waits for it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "analysis/DecodedPacket.h"
#include "analysis/Matcher.h"
#include "analysis/RulesetSnapshot.h"

namespace tarn {

// An address as IDS log rows show it: IPv4, IPv6 (snort mode), or none (the frame was too short).
struct TStatAddress {
  std::array<uint8_t, 16> Bytes{};
  uint8_t Family = 0;  // 0 none, 4, 6
  bool operator==(const TStatAddress&) const = default;
  // The text of the rows: dotted IPv4, RFC 5952 IPv6, "" for none.
  std::string Text() const;
};

// The heaviest addresses of a stream with the space-saving algorithm: at most `capacity`
// addresses are kept; a new one takes the place of the lightest, starting from its count (which
// is then the new one's Error). While no more distinct addresses came than fit, every count is
// exact. Adding costs a hash lookup and a step through a small heap; nothing grows. The counts
// live in the heap itself and the hash slots carry a tag of the hash, so that a flood of new
// addresses, each pushing out the lightest, touches few cache lines.
class TTopAddresses {
 public:
  struct TEntry {
    TStatAddress Address;
    uint64_t Count = 0;
    uint64_t Error = 0;  // the most by which Count may exceed the true count
  };

  explicit TTopAddresses(size_t capacity = 256);
  void Add(const TStatAddress& address, uint64_t weight);
  void Clear();
  // The n heaviest, heaviest first; equal counts in the order of their address bytes.
  std::vector<TEntry> Top(size_t n) const;
  size_t Size() const { return entries_.size(); }
  size_t Capacity() const { return capacity_; }
  // No address was ever pushed out: every count is exact.
  bool Exact() const { return evictions_ == 0; }
  uint64_t Evictions() const { return evictions_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct TKept {
    TStatAddress Address;
    uint64_t Error = 0;
  };
  struct THeapItem {
    uint64_t Count;
    uint32_t Entry;
  };
  struct TIndexSlot {
    uint32_t Entry = kEmpty;
    uint32_t Tag = 0;  // the low half of the hash, which the slot's home is taken from
  };
  static uint64_t Hash(const TStatAddress& address);
  uint32_t Find(const TStatAddress& address, uint64_t hash) const;
  void Insert(uint32_t entry, uint64_t hash);
  void Erase(uint32_t entry, uint64_t hash);
  void SiftDown(uint32_t at);
  void SiftUp(uint32_t at);
  void Place(uint32_t at, THeapItem item) {
    heap_[at] = item;
    where_[item.Entry] = at;
  }

  size_t capacity_;
  std::vector<TKept> entries_;     // reserved to capacity_ at construction
  std::vector<THeapItem> heap_;    // a min-heap by Count, four children a node
  std::vector<uint32_t> where_;    // the heap position of each entry
  std::vector<TIndexSlot> index_;  // open addressing, linear probing
  uint64_t evictions_ = 0;
};

struct TSecondBucket {
  uint64_t Frames = 0;
  uint64_t Alerts = 0;
  uint64_t Bytes = 0;
  bool operator==(const TSecondBucket&) const = default;
};

// Frames, alerts and bytes by the frames' own second, in a fixed number of buckets. A window
// keeps the newest seconds and lets older ones go (a live capture); a whole run keeps
// everything from the first frame on, and when a frame falls beyond the last bucket, the buckets
// are merged in pairs and each covers twice as many seconds (a capture file of any length). A
// frame older than the first bucket is counted in the first.
class TSecondSeries {
 public:
  enum class TMode { Window, WholeRun };
  explicit TSecondSeries(size_t buckets = 600, TMode mode = TMode::Window);
  // Also sets the number of buckets (allocating when it grows).
  void Reset(TMode mode, size_t buckets);
  void Add(int64_t second, uint64_t bytes, uint64_t alerts) {
    // Frames come in runs of the same second: their bucket is the last one's.
    if (count_ == 0 || second != lastSecond_) lastBucket_ = Locate(second);
    TSecondBucket& bucket = buckets_[lastBucket_];
    bucket.Frames += 1;
    bucket.Alerts += alerts;
    bucket.Bytes += bytes;
  }
  // The buckets in use, oldest first: bucket i covers the seconds from First() + i * Width().
  size_t Count() const { return count_; }
  int64_t First() const;
  int64_t Width() const { return width_; }
  const TSecondBucket& At(size_t i) const;
  TMode Mode() const { return mode_; }

 private:
  void Merge();
  // The bucket of a second, making room for it; remembered as the last second's.
  size_t Locate(int64_t second);
  TMode mode_;
  std::vector<TSecondBucket> buckets_;
  size_t count_ = 0;
  int64_t width_ = 1;
  int64_t origin_ = 0;  // WholeRun: the second of bucket 0
  int64_t newest_ = 0;  // Window: the newest second, in buckets_[newest_ % size]
  int64_t lastSecond_ = 0;
  size_t lastBucket_ = 0;
};

// The rules of one rule set snapshot, as the counts name them.
struct TRuleLabels {
  std::shared_ptr<const TRuleStamps> Stamps;  // keeps the snapshot's identity while counted
  std::vector<std::string> SetNames;          // Rulesetname, else the file's name
  std::vector<std::vector<std::shared_ptr<const std::string>>> Messages;
  std::vector<uint32_t> SetStart;  // the flat index of each set's first rule
  uint32_t Rules = 0;
};

struct TRuleTally {
  int32_t Set = 0;
  int32_t Rule = 0;
  std::string SetName;
  std::string Message;
  uint64_t Hits = 0;
};

// The protocol of a frame in the mix: its IP protocol number, or kNoProtocol for a frame that
// has none (not IP, or too short to hold it).
inline constexpr size_t kNoProtocol = 256;

struct TTrafficCounts {
  TTrafficCounts(size_t addressCapacity, size_t windowSeconds);
  uint64_t Frames = 0;
  uint64_t Alerts = 0;
  uint64_t Bytes = 0;
  std::shared_ptr<const TRuleLabels> Labels;  // null before the first frame
  std::vector<uint64_t> RuleHits;             // by the flat index of Labels
  // Hits of rules of rule sets that a reload replaced during the run (the largest kept).
  std::vector<TRuleTally> Earlier;
  TTopAddresses Sources;  // weighted by the frame's alerts: one per IDS log row
  TTopAddresses Dests;
  std::array<uint64_t, kNoProtocol + 1> ProtocolFrames{};
  std::array<uint64_t, kNoProtocol + 1> ProtocolBytes{};
  TSecondSeries Seconds;

  // The n rules with the most hits, most first; equal ones by set, then rule position.
  std::vector<TRuleTally> TopRules(size_t n) const;
  void Clear(TSecondSeries::TMode mode, size_t buckets);
};

class TTrafficStatistics {
 public:
  // Addresses kept per side: far more than a site's hosts raise alerts, and small enough that a
  // flood of new addresses, each pushing out the lightest, stays within the first cache level.
  static constexpr size_t kAddressCapacity = 256;
  static constexpr size_t kWindowSeconds = 600;
  // The buckets of a whole run: every second of an hour, two seconds of two hours, and so on.
  static constexpr size_t kWholeRunBuckets = 3600;
  // Rules of replaced rule sets that keep their hits.
  static constexpr size_t kMaxEarlierRules = 1000;

  explicit TTrafficStatistics(size_t addressCapacity = kAddressCapacity,
                              size_t windowSeconds = kWindowSeconds);

  // Only while nothing counts (before a capture starts): everything back to zero; wholeRun keeps
  // every second of the run (a capture file), else the newest windowSeconds.
  void Reset(bool wholeRun);

  // The counting thread, one frame at a time in capture order. snapshot: the rule sets the hits
  // refer to (may be null when there are none).
  void Count(const TRulesetSnapshot* snapshot, const TDecodedPacket& packet,
             std::span<const TRuleHit> hits, uint32_t wireLength, int64_t seconds) {
    if (asked_.load(std::memory_order_relaxed)) Publish(false);
    work_.Frames += 1;
    work_.Bytes += wireLength;
    work_.Seconds.Add(seconds, wireLength, hits.size());
    const size_t protocol = ProtocolOf(packet);
    work_.ProtocolFrames[protocol] += 1;
    work_.ProtocolBytes[protocol] += wireLength;
    if (hits.empty()) return;
    CountHits(snapshot, packet, hits);
  }
  // The counting thread, after each read: publishes when asked, and always when idle (the read
  // brought nothing, or the run ended), so that a reader then sees every frame.
  void ReadDone(bool idle) {
    if (idle || asked_.load(std::memory_order_relaxed)) Publish(idle);
  }

  // Any thread: the next frame or read publishes.
  void Ask() { asked_.store(true, std::memory_order_relaxed); }
  // Any thread: the last publication.
  void Read(TTrafficCounts& out) const;
  // The counting thread, or any thread once it is done: the counts as they stand.
  const TTrafficCounts& Current() const { return work_; }

 private:
  static size_t ProtocolOf(const TDecodedPacket& packet) {
    if (packet.IpVersion == 0 || !packet.HasProtocol()) return kNoProtocol;
    return packet.Protocol;
  }
  void CountHits(const TRulesetSnapshot* snapshot, const TDecodedPacket& packet,
                 std::span<const TRuleHit> hits);
  void Relabel(const TRulesetSnapshot& snapshot);
  void Publish(bool wait);

  size_t windowSeconds_;
  TTrafficCounts work_;
  const void* labelled_ = nullptr;  // the rule sets Labels were made for
  std::atomic<bool> asked_{false};
  mutable std::mutex mutex_;
  TTrafficCounts published_;
};

}  // namespace tarn
