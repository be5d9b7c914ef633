// "Ruleset Properties": the name and description of the set in an editor window, with its file,
// rule count, size and last write. Modal, created for one use; the caller reads Confirmed and
// the two texts after it closes.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <string>

#include "rules/AIds.h"
#include "widgets/ByteMemo.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarn {

// The size a rule set file has for this many rules: "156 bytes", "1 KB (1244 bytes)".
QString RulesetSizeText(int ruleCount);
// A file time as "Monday, 03.02.2003, 14:05:09", with English day names whatever the locale.
QString CreatedText(const QDateTime& time);

class TfrmRulesSetProp : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kNameLimit = 16;
  static constexpr int kDescriptionLimit = 128;

  explicit TfrmRulesSetProp(QWidget* parent = nullptr);

  // Fills the page from the set shown in an editor and its file (empty for a new set). A
  // read-only set disables the file name and the two texts.
  void Fill(const TIdsRuleset& set, const std::string& fileName);

  bool Confirmed() const { return confirmed_; }
  // The texts as the set stores them (single-byte; the boxes take nothing else).
  std::string Rulesetname() const;
  std::string Rulesetdescription() const;

  QLineEdit* txtRulename() const { return txtRulename_; }
  QLineEdit* Edit2() const { return edit2_; }
  TByteMemo* Memo1() const { return memo1_; }
  QLabel* lbRulescount() const { return lbRulescount_; }
  QLabel* lbLocation() const { return lbLocation_; }
  QLabel* lbSize() const { return lbSize_; }
  QLabel* Label9() const { return label9_; }
  QPushButton* OkButton() const { return cmdOk_; }
  QPushButton* CancelButton() const { return cmdCancel_; }

 private:
  bool confirmed_ = false;
  QLineEdit* txtRulename_;
  QLineEdit* edit2_;
  TByteMemo* memo1_;
  QLabel* lbRulescount_;
  QLabel* lbLocation_;
  QLabel* lbSize_;
  QLabel* label9_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
};

}  // namespace tarn
