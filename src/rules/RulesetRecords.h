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

// Fills out (kRuleRecordSize bytes); Msg, Content, Classtype and Reference cut to 64, 128, 32, 64.
void EncodeRuleRecord(const TIdsRule& rule, uint8_t* out);
// A length byte beyond its field's capacity is read as the capacity: never past the field.
void DecodeRuleRecord(const uint8_t* in, TIdsRule& rule);

}  // namespace tarn
