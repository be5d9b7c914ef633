// The loaded rule sets as the capture worker sees them: built once per (re)load, never changed
// afterwards, and swapped in whole, so a frame never meets a half-loaded collection. Rows of the
// IDS log keep the rule messages alive through the shared pointers held here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CompiledRules.h"
#include "analysis/DetectionMode.h"
#include "rules/AIds.h"

namespace tarn {

// What the IDS log tells about the rule behind a row, as the rule was when the snapshot was
// built: one per rule and snapshot, shared by every row of its hits.
struct TRuleStamp {
  const std::string* SetName = nullptr;  // the set's Rulesetname and Rulesetfilename
  const std::string* SetFile = nullptr;
  int32_t Sid = 0;
  std::string Classtype;
  std::string Content;  // the content window: pattern, offset, depth, case folding
  int32_t Offset = 0;
  int32_t Depth = 0;
  uint8_t Nocase = 0;
  TDetectionMode Mode = TDetectionMode::Classic;  // how the frames were read and matched
};

struct TRuleStamps {
  struct TSet {
    std::string Name;
    std::string File;
  };
  std::vector<TSet> Sets;  // never resized after building: the stamps point into it
  std::vector<std::vector<TRuleStamp>> Rules;

  // Null for a position that does not exist.
  const TRuleStamp* Of(int set, int rule) const;
};

struct TRulesetSnapshot {
  TIdsRulesets Sets;
  // How frames are read and matched against these sets; a change of mode is a new snapshot.
  TDetectionMode Mode = TDetectionMode::Classic;
  // Messages[set][rule]: the rule's Msg; rules with the same text share one string.
  std::vector<std::vector<std::shared_ptr<const std::string>>> Messages;
  // Sets compiled for TFastMatcher, built with the snapshot.
  std::shared_ptr<const TCompiledRules> Compiled;
  // Outlives the snapshot where IDS log rows still point into it.
  std::shared_ptr<const TRuleStamps> Stamps;

  // The message of a rule, or an empty text for a position that does not exist.
  const std::shared_ptr<const std::string>& MessageOf(int set, int rule) const;
};

std::shared_ptr<const TRulesetSnapshot> MakeSnapshot(TIdsRulesets sets,
                                                     TDetectionMode mode = TDetectionMode::Classic);

}  // namespace tarn
