// The rule model: one detection rule, the ordered rules of a set, a named rule set and the
// ordered list of loaded sets. Positions are identities: the IDS log names a rule by the
// 0-based index of its set and its 0-based index in that set.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {

// Alert presentation of a hit (icon and colour in the IDS log).
enum TAlertMode : uint8_t {
  amDefault = 0,
  amRedFont = 1,
  amGreenFont = 2,
  amRedIcon = 3,
  amVirus = 4,
  amTrojan = 5,
  amUnset = 255,  // a new rule confirmed without a choice of alert
};

// Network segment a rule's address must lie in.
enum TSegment : uint8_t { segAny = 0, segExternal = 1, segInternal = 2 };

// One rule. Strings are byte strings (single-byte code page); every byte value is kept.
struct TIdsRule {
  uint8_t Source = 0;
  uint8_t Dest = 0;
  uint8_t SourcePortmode = 0;
  int32_t SourcePortFrom = 0;
  int32_t SourcePortEnd = 0;
  uint8_t DestPortmode = 0;
  int32_t DestPortFrom = 0;
  int32_t DestPortEnd = 0;
  std::string Msg;
  int32_t TTL = 0;
  int32_t Seq = 0;
  int32_t Ack = 0;
  uint8_t Protocol = 0;
  std::string Content;
  int32_t Offset = 0;
  int32_t Depth = 0;
  uint8_t Nocase = 0;
  uint8_t Sameip = 0;
  int32_t Sid = 0;
  std::string Classtype;
  std::string Reference;
  uint8_t AlertMode = 0;

  bool operator==(const TIdsRule&) const = default;
};

// A position outside an owning list; the text names the index asked for, as the lists of the
// rule sets have always reported it.
class EListError : public std::out_of_range {
 public:
  explicit EListError(long index)
      : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}
};

// Ordered, owning list. Items are heap objects so that a reference returned by Add or At stays
// valid while other items are added; Delete moves the later items down by one.
template <typename T>
class TOwningList {
 public:
  TOwningList() = default;
  TOwningList(const TOwningList& other) { *this = other; }
  TOwningList& operator=(const TOwningList& other) {
    if (this != &other) {
      std::vector<std::unique_ptr<T>> copy;
      copy.reserve(other.items_.size());
      for (const auto& p : other.items_) copy.push_back(std::make_unique<T>(*p));
      items_ = std::move(copy);
    }
    return *this;
  }
  TOwningList(TOwningList&&) noexcept = default;
  TOwningList& operator=(TOwningList&&) noexcept = default;

  T& Add() { return *items_.emplace_back(std::make_unique<T>()); }
  T& Add(const T& value) { return *items_.emplace_back(std::make_unique<T>(value)); }
  int Count() const { return static_cast<int>(items_.size()); }
  T& At(int index) { return *items_[static_cast<size_t>(CheckedIndex(index))]; }
  const T& At(int index) const { return *items_[static_cast<size_t>(CheckedIndex(index))]; }
  T& operator[](int index) { return At(index); }
  const T& operator[](int index) const { return At(index); }
  void Delete(int index) { items_.erase(items_.begin() + CheckedIndex(index)); }
  void Clear() { items_.clear(); }

  // Iteration in order, yielding T&.
  template <typename It, typename V>
  struct Iter {
    It it;
    V& operator*() const { return **it; }
    V* operator->() const { return it->get(); }
    Iter& operator++() { ++it; return *this; }
    bool operator!=(const Iter& o) const { return it != o.it; }
    bool operator==(const Iter& o) const { return it == o.it; }
  };
  auto begin() { return Iter<typename std::vector<std::unique_ptr<T>>::iterator, T>{items_.begin()}; }
  auto end() { return Iter<typename std::vector<std::unique_ptr<T>>::iterator, T>{items_.end()}; }
  auto begin() const {
    return Iter<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>{items_.begin()};
  }
  auto end() const {
    return Iter<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>{items_.end()};
  }

 private:
  long CheckedIndex(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) throw EListError(index);
    return index;
  }
  std::vector<std::unique_ptr<T>> items_;
};

using TIdsRules = TOwningList<TIdsRule>;

struct TIdsRuleset {
  bool UseRuleset = false;  // kept in memory only
  std::string Rulesetname;
  std::string Rulesetdescription;
  TIdsRules Rules;
  std::string Rulesetfilename;
  bool ReadOnly = false;
};

using TIdsRulesets = TOwningList<TIdsRuleset>;

// Removes every rule that tests nothing at all (IsEmptyRule); the others keep their order. Returns
// how many went.
int DeleteEmptyRules(TIdsRuleset& set);
// A rule whose every matched field is at its "not tested" value: any address, any port, protocol
// 0, no TTL, Seq, Ack, content or sameip test. The blank rules that the import leaves behind for
// lines that are not alert rules are such.
bool IsEmptyRule(const TIdsRule& rule);

// A number part of a port text that is not a valid decimal integer.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPortTest {
  uint8_t Mode = 0;
  int32_t From = 0;
  int32_t End = 0;
  bool operator==(const TPortTest&) const = default;
};

// "any", "80", "80:81", ":1024", "1024:", each optionally negated by a leading "!" (mode + 10).
// Throws EConvertError when a number part is not a valid integer.
TPortTest ParsePortText(const std::string& text);
// Display form: "any", "80", "80:81", ":1024", "1024:", negated ones prefixed with "NOT ".
std::string FormatPortText(int mode, int32_t from, int32_t end);

// Decimal integer as the port notation and the rule dialog read it (leading blanks, optional
// sign, digits, 32-bit range; nothing after the digits). Throws EConvertError with the offending text.
int32_t StrToInt(const std::string& text);

}  // namespace tarn
