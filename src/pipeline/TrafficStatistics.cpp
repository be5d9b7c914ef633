// Counting for the statistics window and `tarn scan --stats`.
#include "pipeline/TrafficStatistics.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

namespace tarn {

// Text for family 6 or 4; any other family, such as an address the frame did not have, gives an
// empty string.
std::string TStatAddress::Text() const {
  if (Family == 6) return Ipv6Text(Bytes.data());
  if (Family == 4) return AddressText(Bytes.data());
  return {};
}

// ---------------------------------------------------------------------------------------------
// TTopAddresses

namespace {

// A power of two, at least 16 and at least twice the capacity, so the index stays at most half
// full and a mask finds a slot: capacity 100 gives 256.
size_t IndexSlots(size_t capacity) {
  size_t slots = 16;
  while (slots < capacity * 2) slots *= 2;
  return slots;
}

bool AddressLess(const TStatAddress& a, const TStatAddress& b) {
  return std::tie(a.Family, a.Bytes) < std::tie(b.Family, b.Bytes);
}

}  // namespace

TTopAddresses::TTopAddresses(size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)), index_(IndexSlots(capacity_)) {
  entries_.reserve(capacity_);
  heap_.reserve(capacity_ + 3);
  where_.reserve(capacity_);
}

void TTopAddresses::Clear() {
  entries_.clear();
  heap_.clear();
  where_.clear();
  std::fill(index_.begin(), index_.end(), TIndexSlot{});
  evictions_ = 0;
}

// Mixes both 8-byte halves of the address bytes with the family; the low bits choose the home slot
// and the low 32 bits are kept as the slot's tag.
uint64_t TTopAddresses::Hash(const TStatAddress& a) {
  uint64_t lo = 0, hi = 0;
  std::memcpy(&lo, a.Bytes.data(), 8);
  std::memcpy(&hi, a.Bytes.data() + 8, 8);
  uint64_t h = (lo ^ (hi * 0x9E3779B97F4A7C15ull) ^ a.Family) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  return h * 0x94D049BB133111EBull;
}

// Linear probing from the home slot: an empty slot ends the search with kEmpty, and the tag check
// skips most full address compares. The index is never full, so the loop ends.
uint32_t TTopAddresses::Find(const TStatAddress& a, uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash);
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    const TIndexSlot& slot = index_[s];
    if (slot.Entry == kEmpty) return kEmpty;
    if (slot.Tag == tag && entries_[slot.Entry].Address == a) return slot.Entry;
  }
}

// Takes the first empty slot from the home slot on, with no duplicate check: Add calls it only for
// an address Find did not find.
void TTopAddresses::Insert(uint32_t entry, uint64_t hash) {
  const size_t mask = index_.size() - 1;
  size_t s = hash & mask;
  while (index_[s].Entry != kEmpty) s = (s + 1) & mask;
  index_[s] = {entry, static_cast<uint32_t>(hash)};
}

void TTopAddresses::Erase(uint32_t entry, uint64_t hash) {
  const size_t mask = index_.size() - 1;
  size_t s = hash & mask;
  while (index_[s].Entry != entry) s = (s + 1) & mask;
  // Backward shift: every slot after the hole that may sit there moves up, so no lookup stops
  // at a hole before its entry.
  for (size_t next = (s + 1) & mask; index_[next].Entry != kEmpty; next = (next + 1) & mask) {
    // The tag's low bits equal the hash's, so this is the moved entry's home slot.
    const size_t home = index_[next].Tag & mask;
    // The entry may fill the hole only when the hole lies on its probe path from home: with mask
    // 15 and the hole at 3, an entry at 5 with home 2 moves (3 >= 2), one with home 4 stays (1 <
    // 2).
    if (((next - home) & mask) >= ((next - s) & mask)) {
      index_[s] = index_[next];
      s = next;
    }
  }
  index_[s] = TIndexSlot{};
}

// The heap has four children a node: half the levels of a binary one, and the children of a node
// share a cache line, which keeps a new address's way down from the top short.
void TTopAddresses::SiftDown(uint32_t at) {
  // A min-heap on Count: the item moves down while its lightest child is lighter; on equal counts
  // it stays.
  const auto n = static_cast<uint32_t>(heap_.size());
  const THeapItem item = heap_[at];
  for (;;) {
    // Children of at are 4*at+1 to 4*at+4: node 0 has 1 to 4, node 1 has 5 to 8.
    const uint32_t first = 4 * at + 1;
    if (first >= n) break;
    const uint32_t end = std::min(first + 4, n);
    uint32_t least = first;
    for (uint32_t c = first + 1; c < end; ++c)
      if (heap_[c].Count < heap_[least].Count) least = c;
    if (heap_[least].Count >= item.Count) break;
    Place(at, heap_[least]);
    at = least;
  }
  Place(at, item);
}

// Moves the item up while its parent, (at-1)/4, is heavier; node 7's parent is 1.
void TTopAddresses::SiftUp(uint32_t at) {
  const THeapItem item = heap_[at];
  while (at > 0) {
    const uint32_t parent = (at - 1) / 4;
    if (heap_[parent].Count <= item.Count) break;
    Place(at, heap_[parent]);
    at = parent;
  }
  Place(at, item);
}

// The heap's root is the lightest tracked address, the index maps an address to its entry, and
// where_ gives an entry's heap position.
void TTopAddresses::Add(const TStatAddress& address, uint64_t weight) {
  const uint64_t hash = Hash(address);
  const uint32_t found = Find(address, hash);
  // A known address only gets heavier, so in the min-heap it can only move down.
  if (found != kEmpty) {
    heap_[where_[found]].Count += weight;
    SiftDown(where_[found]);
    return;
  }
  // Below capacity the new entry goes at the end of the heap with no error and rises to its place.
  if (entries_.size() < capacity_) {
    const auto e = static_cast<uint32_t>(entries_.size());
    entries_.push_back({address, 0});
    where_.push_back(static_cast<uint32_t>(heap_.size()));
    heap_.push_back({weight, e});
    Insert(e, hash);
    SiftUp(where_[e]);
    return;
  }
  // The lightest address makes room; the new one inherits its count as the possible error.
  const uint32_t e = heap_[0].Entry;
  Erase(e, Hash(entries_[e].Address));
  // Example: the lightest count is 5 and the new address brings 2, so it counts 7 with error 5:
  // its own hits lie between 2 and 7.
  const uint64_t floor = heap_[0].Count;
  entries_[e] = {address, floor};
  heap_[0].Count = floor + weight;
  Insert(e, hash);
  SiftDown(0);
  ++evictions_;
}

// Copies every tracked address and sorts only the heaviest n to the front, ties by address; an n
// beyond the table's size returns all of it.
std::vector<TTopAddresses::TEntry> TTopAddresses::Top(size_t n) const {
  std::vector<TEntry> all;
  all.reserve(heap_.size());
  for (const THeapItem& item : heap_)
    all.push_back({entries_[item.Entry].Address, item.Count, entries_[item.Entry].Error});
  const auto heavier = [](const TEntry& a, const TEntry& b) {
    if (a.Count != b.Count) return a.Count > b.Count;
    return AddressLess(a.Address, b.Address);
  };
  const size_t keep = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                    heavier);
  all.resize(keep);
  return all;
}

// ---------------------------------------------------------------------------------------------
// TSecondSeries

TSecondSeries::TSecondSeries(size_t buckets, TMode mode)
    : mode_(mode), buckets_(std::max<size_t>(buckets, 2)) {}

void TSecondSeries::Reset(TMode mode, size_t buckets) {
  mode_ = mode;
  buckets_.assign(std::max<size_t>(buckets, 2), TSecondBucket{});
  count_ = 0;
  width_ = 1;
  origin_ = 0;
  newest_ = 0;
}

// WholeRun: the first second seen. Window: the oldest second still held, so newest 100 with 60
// buckets in use gives 41.
int64_t TSecondSeries::First() const {
  if (mode_ == TMode::WholeRun) return origin_;
  return newest_ - static_cast<int64_t>(count_) + 1;
}

// WholeRun buckets run in order from the origin; the window is a ring indexed by second modulo its
// size, kept non-negative: with 60 buckets, second 125 is bucket 5 and second -1 is bucket 59.
const TSecondBucket& TSecondSeries::At(size_t i) const {
  if (mode_ == TMode::WholeRun) return buckets_[i];
  const auto size = static_cast<int64_t>(buckets_.size());
  const int64_t second = First() + static_cast<int64_t>(i);
  return buckets_[static_cast<size_t>(((second % size) + size) % size)];
}

// Halves the resolution in place: buckets 0 and 1 become 0, 2 and 3 become 1, an odd last one
// stays alone, so 5 buckets become 3. Bucket i is written only after 2i and 2i+1 are read.
void TSecondSeries::Merge() {
  const size_t half = (count_ + 1) / 2;
  for (size_t i = 0; i < half; ++i) {
    TSecondBucket merged = buckets_[2 * i];
    if (2 * i + 1 < count_) {
      merged.Frames += buckets_[2 * i + 1].Frames;
      merged.Alerts += buckets_[2 * i + 1].Alerts;
      merged.Bytes += buckets_[2 * i + 1].Bytes;
    }
    buckets_[i] = merged;
  }
  std::fill(buckets_.begin() + static_cast<std::ptrdiff_t>(half), buckets_.end(), TSecondBucket{});
  count_ = half;
  width_ *= 2;
  lastSecond_ = INT64_MIN;  // its bucket moved
}

size_t TSecondSeries::Locate(int64_t second) {
  const auto size = static_cast<int64_t>(buckets_.size());
  if (count_ == 0) {
    origin_ = newest_ = second;
    count_ = 1;
  }
  int64_t at = 0;
  if (mode_ == TMode::WholeRun) {
    // WholeRun: a second before the origin goes to bucket 0; one past the end merges until it
    // fits: 4 buckets from origin 100, second 109 is at 9, then 4 at width 2, then 2 at width 4.
    at = second < origin_ ? 0 : (second - origin_) / width_;
    while (at >= size) {
      Merge();
      at = (second - origin_) / width_;
    }
    count_ = std::max(count_, static_cast<size_t>(at) + 1);
  } else {
    // Window: moving forward clears the buckets of the skipped seconds, at most all of them:
    // newest 100 and second 103 clear those of 101 to 103, and count grows by 3 up to the bucket
    // count.
    if (second > newest_) {
      // The seconds between are empty: their buckets held the oldest ones until now.
      const int64_t fresh = std::min(second - newest_, size);
      for (int64_t s = second - fresh + 1; s <= second; ++s)
        buckets_[static_cast<size_t>(((s % size) + size) % size)] = {};
      count_ = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(count_) + (second - newest_), size));
      newest_ = second;
    }
    // A second older than the window is counted in the oldest bucket held.
    const int64_t s = std::max(second, newest_ - static_cast<int64_t>(count_) + 1);
    at = ((s % size) + size) % size;
  }
  lastSecond_ = second;
  return static_cast<size_t>(at);
}

// ---------------------------------------------------------------------------------------------
// TTrafficCounts

TTrafficCounts::TTrafficCounts(size_t addressCapacity, size_t windowSeconds)
    : Sources(addressCapacity), Dests(addressCapacity), Seconds(windowSeconds) {}

void TTrafficCounts::Clear(TSecondSeries::TMode mode, size_t buckets) {
  Frames = Alerts = Bytes = 0;
  Labels.reset();
  RuleHits.clear();
  Earlier.clear();
  Sources.Clear();
  Dests.Clear();
  ProtocolFrames.fill(0);
  ProtocolBytes.fill(0);
  Seconds.Reset(mode, buckets);
}

// Sums hits by set index, rule index, set name and message, skipping current rules with no hits,
// then keeps the n with the most.
std::vector<TRuleTally> TTrafficCounts::TopRules(size_t n) const {
  // The same rule of an earlier and the current rule sets is one line.
  std::map<std::tuple<int32_t, int32_t, std::string, std::string>, uint64_t> hits;
  for (const TRuleTally& t : Earlier) hits[{t.Set, t.Rule, t.SetName, t.Message}] += t.Hits;
  if (Labels) {
    for (size_t set = 0; set < Labels->SetStart.size(); ++set) {
      const auto& messages = Labels->Messages[set];
      for (size_t rule = 0; rule < messages.size(); ++rule) {
        const uint64_t h = RuleHits[Labels->SetStart[set] + rule];
        if (h == 0) continue;
        hits[{static_cast<int32_t>(set), static_cast<int32_t>(rule), Labels->SetNames[set],
              messages[rule] ? *messages[rule] : std::string()}] += h;
      }
    }
  }
  std::vector<TRuleTally> all;
  all.reserve(hits.size());
  for (const auto& [key, h] : hits)
    all.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key), h});
  // Stable on the map's order: equal hits by set, then rule.
  std::stable_sort(all.begin(), all.end(),
                   [](const TRuleTally& a, const TRuleTally& b) { return a.Hits > b.Hits; });
  if (all.size() > n) all.resize(n);
  return all;
}

// ---------------------------------------------------------------------------------------------
// TTrafficStatistics

TTrafficStatistics::TTrafficStatistics(size_t addressCapacity, size_t windowSeconds)
    : windowSeconds_(windowSeconds),
      work_(addressCapacity, windowSeconds),
      published_(addressCapacity, windowSeconds) {}

// labelled_ is cleared so the next counted hit builds the labels again; only published_, which
// Read copies, is cleared under the mutex.
void TTrafficStatistics::Reset(bool wholeRun) {
  const auto mode = wholeRun ? TSecondSeries::TMode::WholeRun : TSecondSeries::TMode::Window;
  const size_t buckets = wholeRun ? kWholeRunBuckets : windowSeconds_;
  work_.Clear(mode, buckets);
  labelled_ = nullptr;
  std::lock_guard lock(mutex_);
  published_.Clear(mode, buckets);
}

// Builds the flat rule table of snapshot: each set's rules take consecutive RuleHits slots from
// SetStart, so sets of 3 and 5 rules start at 0 and 3, 8 rules in all.
void TTrafficStatistics::Relabel(const TRulesetSnapshot& snapshot) {
  // Once per rule set reload: the hits so far keep their rules' names.
  if (work_.Labels) {
    const TRuleLabels& old = *work_.Labels;
    for (size_t set = 0; set < old.SetStart.size(); ++set)
      for (size_t rule = 0; rule < old.Messages[set].size(); ++rule)
        if (const uint64_t h = work_.RuleHits[old.SetStart[set] + rule])
          work_.Earlier.push_back({static_cast<int32_t>(set), static_cast<int32_t>(rule),
                                   old.SetNames[set],
                                   old.Messages[set][rule] ? *old.Messages[set][rule] : "", h});
    // Beyond kMaxEarlierRules only the most hit earlier tallies stay; the stable sort keeps equal
    // ones in their order.
    if (work_.Earlier.size() > kMaxEarlierRules) {
      std::stable_sort(work_.Earlier.begin(), work_.Earlier.end(),
                       [](const TRuleTally& a, const TRuleTally& b) { return a.Hits > b.Hits; });
      work_.Earlier.resize(kMaxEarlierRules);
    }
  }
  auto labels = std::make_shared<TRuleLabels>();
  labels->Stamps = snapshot.Stamps;
  for (int set = 0; set < snapshot.Sets.Count(); ++set) {
    const TIdsRuleset& s = snapshot.Sets[set];
    labels->SetNames.push_back(!s.Rulesetname.empty()
                                   ? s.Rulesetname
                                   : std::filesystem::path(s.Rulesetfilename).filename().string());
    labels->SetStart.push_back(labels->Rules);
    labels->Messages.emplace_back();
    auto& messages = labels->Messages.back();
    for (int rule = 0; rule < s.Rules.Count(); ++rule)
      messages.push_back(snapshot.MessageOf(set, rule));
    labels->Rules += static_cast<uint32_t>(s.Rules.Count());
  }
  work_.RuleHits.assign(labels->Rules, 0);
  work_.Labels = std::move(labels);
}

void TTrafficStatistics::CountHits(const TRulesetSnapshot* snapshot, const TDecodedPacket& packet,
                                   std::span<const TRuleHit> hits) {
  work_.Alerts += hits.size();
  if (snapshot) {
    // A snapshot is known by its stamps, or by itself when it has none; labels are rebuilt only
    // when this changes.
    const void* identity =
        snapshot->Stamps ? static_cast<const void*>(snapshot->Stamps.get()) : snapshot;
    if (identity != labelled_) {
      Relabel(*snapshot);
      labelled_ = identity;
    }
    const TRuleLabels& labels = *work_.Labels;
    for (const TRuleHit& hit : hits) {
      // A hit whose set or rule lies outside the labels is counted in Alerts but not by rule.
      if (hit.Ruleset < 0 || static_cast<size_t>(hit.Ruleset) >= labels.SetStart.size()) continue;
      const auto set = static_cast<size_t>(hit.Ruleset);
      if (hit.Rule < 0 || static_cast<size_t>(hit.Rule) >= labels.Messages[set].size()) continue;
      work_.RuleHits[labels.SetStart[set] + static_cast<size_t>(hit.Rule)] += 1;
    }
  }
  // IPv6 frames carry both addresses; an IPv4 frame's missing address keeps its default family and
  // is still added.
  TStatAddress source, dest;
  if (packet.IpVersion == 6) {
    source.Family = dest.Family = 6;
    source.Bytes = packet.Source6;
    dest.Bytes = packet.Dest6;
  } else {
    if (packet.HasSourceAddress) {
      source.Family = 4;
      std::copy(packet.SourceBytes.begin(), packet.SourceBytes.end(), source.Bytes.begin());
    }
    if (packet.HasDestAddress) {
      dest.Family = 4;
      std::copy(packet.DestBytes.begin(), packet.DestBytes.end(), dest.Bytes.begin());
    }
  }
  // Each address is credited with the frame's hits, so a frame with none adds weight 0.
  work_.Sources.Add(source, hits.size());
  work_.Dests.Add(dest, hits.size());
}

void TTrafficStatistics::Publish(bool wait) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // the reader is copying: the next frame or read tries again
  }
  asked_.store(false, std::memory_order_relaxed);
  // Vectors of the same size copy in place; only a reload's new rule table allocates.
  published_ = work_;
}

void TTrafficStatistics::Read(TTrafficCounts& out) const {
  std::lock_guard lock(mutex_);
  out = published_;
}

}  // namespace tarn
