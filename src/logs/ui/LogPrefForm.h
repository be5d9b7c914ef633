// "Logfiles": the log preferences, one page per log file (the standard log of every frame and
// capture event, the IDS log of the rule hits) with its switch, file name and size limit, and a
// third page for forwarding the alerts over syslog (targets, facility, severity by alert mode,
// host name, capture events). Modal, created for one use; the caller fills it from tarn.ini and
// reads it back after "Ok".
#pragma once

#include <QDialog>

#include "base/LogSettings.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tarn {

class TfrmLogPref : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLogPref(QWidget* parent = nullptr);

  bool Cancelled = false;

  void SetValues(const TLogSettings& settings);
  TLogSettings Values() const;

  // The controls of one page: 0 "Standard Logfile", 1 "IDS Logfile".
  struct TPage {
    QCheckBox* Use;        // CheckBox1, CheckBox4
    QLineEdit* FileName;   // Edit1, Edit3
    QPushButton* Browse;   // Button1, Button4
    QLineEdit* MaxBytes;   // Edit2, Edit4
    QCheckBox* Unlimited;  // CheckBox2, CheckBox3
  };
  const TPage& Page(int index) const { return pages_[index]; }
  // The controls of page 2, "Syslog".
  struct TSyslogPage {
    QCheckBox* Use;
    QPlainTextEdit* Targets;  // one a line
    QComboBox* Facility;
    QComboBox* Severities[kSyslogAlertModes];  // by alert mode
    QLineEdit* HostName;
    QCheckBox* Events;
  };
  const TSyslogPage& Syslog() const { return syslog_; }
  QTabWidget* Pages() const { return tabs_; }
  QPushButton* OkButton() const { return button2_; }
  QPushButton* CancelButton() const { return button3_; }
  QFileDialog* OpenDialog() const { return dlgOpen_; }

 private:
  QWidget* BuildPage(TPage& page, const QString& useText, const QString& explanation,
                     const char* names[5]);
  QWidget* BuildSyslogPage();
  void Browse(QLineEdit* fileName);
  // False, after the warning, when a ticked log lacks its file name or a valid size limit.
  bool Check();
  // False, after the warning, when forwarding is ticked without targets or with one that is none.
  bool CheckSyslog();

  TPage pages_[2];
  TSyslogPage syslog_;
  QTabWidget* tabs_;
  QPushButton* button2_;
  QPushButton* button3_;
  QFileDialog* dlgOpen_;
};

}  // namespace tarn
