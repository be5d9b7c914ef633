// The byte layout of rule set files: a 156-byte header and one 544-byte record per rule,
// little-endian integers and length-prefixed strings of fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/AIds.h"

namespace tarn {

constexpr size_t kRulesetHeaderSize = 156;
constexpr size_t kRuleRecordSize = 544;
constexpr uint8_t kRulesetFormatByte = 0x69;

// How much of each text of a rule a record keeps; the rest is cut when the rule is written.
constexpr size_t kMsgKept = 64;
constexpr size_t kContentKept = 128;
constexpr size_t kClasstypeKept = 32;
constexpr size_t kReferenceKept = 64;  // the field holds 255, but only 64 are ever stored

struct TRulesetHeader {
  uint8_t Format = 0;
  std::string Name;
  std::string Description;
  int32_t Count = 0;
  bool ReadOnly = false;
};

// Fills out (kRulesetHeaderSize bytes) from the set; name and description cut to 16 and 128.
void EncodeRulesetHeader(const TIdsRuleset& set, int32_t count, uint8_t* out);
TRulesetHeader DecodeRulesetHeader(const uint8_t* in);

// Fills out (kRuleRecordSize bytes); the texts cut to what a record keeps of them.
void EncodeRuleRecord(const TIdsRule& rule, uint8_t* out);
// A length byte beyond its field's capacity is read as the capacity: never past the field.
void DecodeRuleRecord(const uint8_t* in, TIdsRule& rule);
// The rule as a rule set file gives it back once written.
TIdsRule StoredRule(const TIdsRule& rule);

}  // namespace tarn
