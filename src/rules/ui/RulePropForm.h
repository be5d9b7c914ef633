// The rule dialog: one detection rule written or changed by hand on three pages (network, data
// package, optional). The rule set editor fills it from a rule, shows it modally and, once it was
// confirmed, copies it back. Every box is read and checked on "Ok", so the copy back cannot fail
// half-way and a refused input never leaves a rule half-stored.
#pragma once

#include <QDialog>

#include "rules/AIds.h"

namespace tarn {

class TProtocolNames;

class TfrmRuleProp : public QDialog {
 public:
  // names: the protocol names file, for selecting the protocol of a loaded rule; may be null
  // (then the protocol number in decimal is compared with the items).
  explicit TfrmRuleProp(const TProtocolNames* names, QWidget* parent = nullptr);
  ~TfrmRuleProp() override;

  // Copies rule into the boxes (only for an existing rule; a new rule keeps the initial texts).
  void LoadRule(const TIdsRule& rule);
  // Copies the boxes into rule in the dialog's field order. Only after the dialog was confirmed.
  void StoreRule(TIdsRule& rule) const;
  // True once "Ok" passed its checks; false after "&Cancel" or the close box.
  bool Confirmed() const;

 private:
  void BuildNetworkPage();
  void BuildDataPackagePage();
  void BuildOptionalPage();
  void OkClicked();
  // The checks of "Ok": a protocol and both network segments chosen, every number box within the
  // values a frame can carry for its test, every port box a test some port passes. The first that
  // fails is named in a warning, with what the box takes, and its box gets the focus.
  bool InputPasses();
  bool Refuse(QWidget* page, QWidget* box, const QString& text);
  // Hands the reference to the desktop when it is a web address, else says why it is not opened.
  void GoToReference();

  struct TParts;
  TParts* parts_;
};

}  // namespace tarn
