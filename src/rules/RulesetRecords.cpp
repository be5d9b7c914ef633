// Encoding and decoding of the rule set header and rule records.
#include "rules/RulesetRecords.h"

#include <algorithm>
#include <cstring>

namespace tarn {
namespace {

// Stores little-endian through the unsigned form: 0x01020304 becomes 04 03 02 01, and -1 becomes
// FF FF FF FF.
void PutInt(uint8_t* at, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Reassembles the four bytes lowest first. The cast back restores negative values, so FF FF FF FF
// reads as -1.
int32_t GetInt(const uint8_t* at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// A string field of capacity `capacity` occupies capacity + 1 bytes; `keep` is how much of the
// text the writer stores (less than the capacity only for Reference).
void PutString(uint8_t* at, const std::string& text, size_t keep) {
  // Longer text is cut. A 70-byte Msg with keep 64 stores a length byte of 64 and its first 64
  // bytes.
  const size_t len = std::min(text.size(), keep);
  at[0] = static_cast<uint8_t>(len);
  std::memcpy(at + 1, text.data(), len);
}

std::string GetString(const uint8_t* at, size_t capacity) {
  // A length byte larger than the field is clamped: a byte of 200 in the 16-byte name field reads
  // 16 bytes, so reading never leaves the field.
  const size_t len = std::min<size_t>(at[0], capacity);
  return std::string(reinterpret_cast<const char*>(at + 1), len);
}

}  // namespace

void EncodeRulesetHeader(const TIdsRuleset& set, int32_t count, uint8_t* out) {
  // Zeroing first leaves the unused bytes and the tail of each string field as zeros. The name
  // fills bytes 1 to 17, the description 18 to 146, and the count 148 to 151.
  std::memset(out, 0, kRulesetHeaderSize);
  out[0] = kRulesetFormatByte;
  PutString(out + 1, set.Rulesetname, 16);
  PutString(out + 18, set.Rulesetdescription, 128);
  PutInt(out + 148, count);
  out[152] = set.ReadOnly ? 1 : 0;
}

TRulesetHeader DecodeRulesetHeader(const uint8_t* in) {
  TRulesetHeader h;
  h.Format = in[0];
  h.Name = GetString(in + 1, 16);
  h.Description = GetString(in + 18, 128);
  h.Count = GetInt(in + 148);
  h.ReadOnly = in[152] != 0;
  return h;
}

// Each string field takes its capacity plus one length byte. Msg fills 24 to 88, Content 105 to
// 233, Classtype 252 to 284, and Reference 285 to 540, which ends just before AlertMode at 541.
void EncodeRuleRecord(const TIdsRule& r, uint8_t* out) {
  std::memset(out, 0, kRuleRecordSize);
  out[0] = r.Source;
  out[1] = r.Dest;
  out[2] = r.SourcePortmode;
  PutInt(out + 4, r.SourcePortFrom);
  PutInt(out + 8, r.SourcePortEnd);
  out[12] = r.DestPortmode;
  PutInt(out + 16, r.DestPortFrom);
  PutInt(out + 20, r.DestPortEnd);
  PutString(out + 24, r.Msg, kMsgKept);
  PutInt(out + 92, r.TTL);
  PutInt(out + 96, r.Seq);
  PutInt(out + 100, r.Ack);
  out[104] = r.Protocol;
  PutString(out + 105, r.Content, kContentKept);
  PutInt(out + 236, r.Offset);
  PutInt(out + 240, r.Depth);
  out[244] = r.Nocase;
  out[245] = r.Sameip;
  PutInt(out + 248, r.Sid);
  PutString(out + 252, r.Classtype, kClasstypeKept);
  PutString(out + 285, r.Reference, kReferenceKept);
  out[541] = r.AlertMode;
}

void DecodeRuleRecord(const uint8_t* in, TIdsRule& r) {
  r.Source = in[0];
  r.Dest = in[1];
  r.SourcePortmode = in[2];
  r.SourcePortFrom = GetInt(in + 4);
  r.SourcePortEnd = GetInt(in + 8);
  r.DestPortmode = in[12];
  r.DestPortFrom = GetInt(in + 16);
  r.DestPortEnd = GetInt(in + 20);
  r.Msg = GetString(in + 24, 64);
  r.TTL = GetInt(in + 92);
  r.Seq = GetInt(in + 96);
  r.Ack = GetInt(in + 100);
  r.Protocol = in[104];
  r.Content = GetString(in + 105, 128);
  r.Offset = GetInt(in + 236);
  r.Depth = GetInt(in + 240);
  r.Nocase = in[244];
  r.Sameip = in[245];
  r.Sid = GetInt(in + 248);
  r.Classtype = GetString(in + 252, 32);
  // Reads up to 255 bytes of Reference, while encoding stores at most kReferenceKept, so a decoded
  // rule can hold a longer reference than writing it again keeps.
  r.Reference = GetString(in + 285, 255);
  r.AlertMode = in[541];
}

// The round trip applies every cut of the record, so a 70-byte Msg comes back as its first 64
// bytes. Comparing two results compares what a rule set file would keep of each rule.
TIdsRule StoredRule(const TIdsRule& rule) {
  uint8_t record[kRuleRecordSize];
  EncodeRuleRecord(rule, record);
  TIdsRule stored;
  DecodeRuleRecord(record, stored);
  return stored;
}

}  // namespace tarn
