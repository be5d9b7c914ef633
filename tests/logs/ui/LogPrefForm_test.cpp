// The log preferences dialog: its layout and first state, the file dialog of the "..." buttons,
// the refusals of "Ok" (also of syslog targets that are none), and its values through tarn.ini
// from the main window's "&Logfiles".
#include "logs/ui/LogPrefForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "app/ui/MainForm.h"
#include "base/LogSettings.h"
#include "support/NextModal.h"
#include "support/TempDir.h"

using namespace tarn;

namespace {

using tarn::test::OnNextModal;

}  // namespace

// Each private slot runs as one test. Every OnNextModal handler is set before the click or trigger
// that opens the modal, so it is in place when the dialog or message box appears and can close it.
class LogPrefFormTest : public QObject {
  Q_OBJECT
 private slots:
  // Checks the dialog as first built: its fixed size, the three tabs, the syslog defaults, the
  // widget names of both file pages, the texts and the setup of the shared file dialog.
  void layoutAndFirstState() {
    TfrmLogPref f;
    QCOMPARE(f.windowTitle(), QString("Logfiles"));
    QCOMPARE(f.size(), QSize(387, 441));
    QCOMPARE(f.Pages()->count(), 3);
    QCOMPARE(f.Pages()->tabText(0), QString("Standard Logfile"));
    QCOMPARE(f.Pages()->tabText(1), QString("IDS Logfile"));
    QCOMPARE(f.Pages()->tabText(2), QString("Syslog"));
    // Forwarding off, local0, the severities of tarn.ini's defaults, events on.
    const TfrmLogPref::TSyslogPage& s = f.Syslog();
    QVERIFY(!s.Use->isChecked());
    QVERIFY(s.Targets->toPlainText().isEmpty());
    QCOMPARE(s.Facility->currentText(), QString("local0"));
    // Syslog defines 24 facilities, codes 0 to 23, and each of them is offered.
    QCOMPARE(s.Facility->count(), 24);
    const char* severities[] = {"notice", "warning", "info", "err", "crit", "crit"};
    for (size_t m = 0; m < kSyslogAlertModes; ++m)
      QCOMPARE(s.Severities[m]->currentText(), QString(severities[m]));
    QVERIFY(s.Events->isChecked());
    QCOMPARE(f.Pages()->currentIndex(), 0);
    QVERIFY(f.OkButton()->isDefault());
    QCOMPARE(f.OkButton()->text(), QString("Ok"));
    QCOMPARE(f.CancelButton()->text(), QString("&Cancel"));
    QVERIFY(!f.Cancelled);
    // Indexed as [page][field] in the order Use, FileName, Browse, MaxBytes, Unlimited. The IDS
    // page's check boxes are numbered the other way round. The Edit names are what the refusal
    // test matches against the focused widget.
    const char* names[2][5] = {{"CheckBox1", "Edit1", "Button1", "Edit2", "CheckBox2"},
                               {"CheckBox4", "Edit3", "Button4", "Edit4", "CheckBox3"}};
    for (int i = 0; i < 2; ++i) {
      const TfrmLogPref::TPage& p = f.Page(i);
      QCOMPARE(p.Use->objectName(), QString(names[i][0]));
      QCOMPARE(p.FileName->objectName(), QString(names[i][1]));
      QCOMPARE(p.Browse->objectName(), QString(names[i][2]));
      QCOMPARE(p.MaxBytes->objectName(), QString(names[i][3]));
      QCOMPARE(p.Unlimited->objectName(), QString(names[i][4]));
      QVERIFY(!p.Use->isChecked());
      QVERIFY(p.FileName->text().isEmpty() && p.MaxBytes->text().isEmpty());
      QVERIFY(p.Unlimited->isChecked());
      QCOMPARE(p.Unlimited->text(), QString("Unlimited Buffersize"));
      QCOMPARE(p.Browse->text(), QString("..."));
    }
    QCOMPARE(f.Page(0).Use->text(), QString("Use Standard Logfile"));
    QCOMPARE(f.Page(1).Use->text(), QString("Use IDS Logfile"));
    QStringList labels;
    for (QLabel* l : f.findChildren<QLabel*>()) labels << l->text();
    QCOMPARE(labels.count("Specify Logfilename:"), 2);
    QCOMPARE(labels.count("Maximal Buffersize (in bytes):"), 2);
    QVERIFY(
        labels.contains("The Standard Logfile will log every event which is triggered by "
                        "the snooping process."));
    // One dialog serves both "..." buttons, so its title, filters and suffix are checked once.
    QFileDialog* d = f.OpenDialog();
    QCOMPARE(d->windowTitle(), QString("Select..."));
    QCOMPARE(d->nameFilters(),
             QStringList({"Log files (*.log)", "Text files (*.txt)", "All files (*.*)"}));
    QCOMPARE(d->defaultSuffix(), QString("log"));
    QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
  }

  // "...": a confirmed choice fills the name box of its page; a cancelled one leaves it.
  void browseFillsOnlyWhenConfirmed() {
    test::TTempDir dir;
    TfrmLogPref f;
    f.Page(1).FileName->setText("kept.log");
    // Rejecting the file dialog must leave the name that was already typed.
    OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    f.Page(1).Browse->click();
    QCOMPARE(f.Page(1).FileName->text(), QString("kept.log"));
    const QString chosen = QString::fromStdString(dir.File("alerts.log"));
    OnNextModal([chosen](QWidget* modal) {
      auto* d = qobject_cast<QFileDialog*>(modal);
      QVERIFY(d);
      // As the operator types it.
      auto* typed = d->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(typed);
      // Typing the path and invoking accept drives the dialog's own accept path, which reads the
      // typed name. findChild finds the box only in Qt's widget-based dialog, so the QVERIFY above
      // guards that.
      typed->setText(chosen);
      QMetaObject::invokeMethod(d, "accept");
    });
    f.Page(1).Browse->click();
    QCOMPARE(f.Page(1).FileName->text(), chosen);
    // Only the page whose button was clicked is filled.
    QVERIFY(f.Page(0).FileName->text().isEmpty());
  }

  // field is the objectName expected to hold focus after the refusal. Empty means Ok closes. A
  // name of blanks counts as none. A size of 0 or "10 MB" is refused while the limit applies, and
  // "1" passes. With Unlimited ticked the size text is not checked at all.
  void okRefusesMissingNamesAndSizes_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("unlimited");
    QTest::addColumn<QString>("field");  // the box focused, empty when Ok closes
    QTest::newRow("standard without name") << 0 << ""
                                           << "" << true << "Edit1";
    QTest::newRow("ids name of blanks") << 1 << "  "
                                        << "" << true << "Edit3";
    QTest::newRow("ids size empty") << 1 << "a.log"
                                    << "" << false << "Edit4";
    QTest::newRow("standard size 0") << 0 << "a.log"
                                     << "0" << false << "Edit2";
    QTest::newRow("standard size text") << 0 << "a.log"
                                        << "10 MB" << false << "Edit2";
    QTest::newRow("size text, unlimited") << 0 << "a.log"
                                          << "10 MB" << true << "";
    QTest::newRow("size 1") << 1 << "a.log"
                            << "1" << false << "";
  }
  void okRefusesMissingNamesAndSizes() {
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, size);
    QFETCH(bool, unlimited);
    QFETCH(QString, field);
    TfrmLogPref f;
    f.show();
    const TfrmLogPref::TPage& p = f.Page(page);
    p.Use->setChecked(true);
    p.FileName->setText(name);
    p.MaxBytes->setText(size);
    p.Unlimited->setChecked(unlimited);
    // The other tab is shown first, so the test sees Ok bring the failing page to the front.
    f.Pages()->setCurrentIndex(1 - page);
    QString warning;
    // A handler is set only when a warning is expected. A successful Ok opens no message box.
    if (!field.isEmpty())
      OnNextModal([&warning](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Warning"));
        warning = box->text();
        box->accept();
      });
    f.OkButton()->click();
    if (field.isEmpty()) {
      QCOMPARE(f.result(), int(QDialog::Accepted));
      return;
    }
    // A refusal keeps the dialog open rather than accepting it.
    QVERIFY(f.isVisible());
    QCOMPARE(f.Pages()->currentIndex(), page);
    QVERIFY(f.focusWidget());
    QCOMPARE(f.focusWidget()->objectName(), field);
    QVERIFY2(warning.contains(f.Pages()->tabText(page)), qPrintable(warning));
    // Edit1 and Edit3 are the name boxes, and Edit2 and Edit4 the size boxes. The warning must
    // name both the page and the kind of field.
    QVERIFY2(warning.contains(field.endsWith('1') || field.endsWith('3') ? "logfile name"
                                                                         : "Maximal Buffersize"),
             qPrintable(warning));
  }

  // Forwarding ticked needs targets, each of them one; the warning names the one that is none
  // and the page shows with the targets box focused.
  void okRefusesSyslogTargetsThatAreNone_data() {
    // Whitespace-only text counts as no target. "tcp:collector" is refused for its missing port,
    // and a unix socket path must be absolute. Blank lines and spaces around a good target are
    // accepted.
    QTest::addColumn<QString>("targets");
    QTest::addColumn<QString>("named");  // in the warning; empty when Ok closes
    QTest::newRow("none") << "  \n"
                          << "at least one syslog target";
    QTest::newRow("no port") << "udp:127.0.0.1:514\ntcp:collector"
                             << "'tcp:collector'";
    QTest::newRow("relative socket") << "unix:dev/log"
                                     << "'unix:dev/log'";
    QTest::newRow("three good ones") << "unix:/dev/log\n udp:[::1]:514 \n\ntcp:c.example:6514"
                                     << "";
  }
  void okRefusesSyslogTargetsThatAreNone() {
    QFETCH(QString, targets);
    QFETCH(QString, named);
    TfrmLogPref f;
    f.show();
    f.Syslog().Use->setChecked(true);
    f.Syslog().Targets->setPlainText(targets);
    QString warning;
    if (!named.isEmpty())
      OnNextModal([&warning](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        warning = box->text();
        box->accept();
      });
    f.OkButton()->click();
    if (named.isEmpty()) {
      QCOMPARE(f.result(), int(QDialog::Accepted));
      // Values trims each line and drops the empty ones. " udp:[::1]:514 " becomes
      // "udp:[::1]:514", and the blank line between it and the tcp target disappears.
      QCOMPARE(f.Values().Syslog.Targets,
               (std::vector<std::string>{"unix:/dev/log", "udp:[::1]:514", "tcp:c.example:6514"}));
      return;
    }
    QVERIFY(f.isVisible());
    // Index 2 is the Syslog tab, and the focus goes to its targets box.
    QCOMPARE(f.Pages()->currentIndex(), 2);
    QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.Syslog().Targets));
    QVERIFY2(warning.contains(named), qPrintable(warning));
  }

  // Through the main window: Ok stores the values in tarn.ini, the next opening shows them, and
  // "&Cancel" after changes leaves the file as it was.
  void valuesRoundTripThroughTarnIni() {
    test::TTempDir dir;
    // Only a network section exists, so the log sections start from their defaults.
    dir.Write("tarn.ini", "[network]\nINTERNAL=10.0.0\n");
    TfrmMain main(QString::fromStdString(dir.Path().string()));
    QAction* logfiles = main.Action(TMainCommand::Logfiles);
    QVERIFY(logfiles->isEnabled());

    OnNextModal([](QWidget* modal) {
      auto* f = qobject_cast<TfrmLogPref*>(modal);
      QVERIFY(f);
      f->Page(0).Use->setChecked(true);
      f->Page(0).FileName->setText("/var/log/traffic.log");
      f->Page(0).MaxBytes->setText("1000000");
      f->Page(0).Unlimited->setChecked(false);
      f->Page(1).FileName->setText("alerts.jsonl");
      const TfrmLogPref::TSyslogPage& s = f->Syslog();
      s.Use->setChecked(true);
      // A unix socket path may contain a space. It stays one target, as the expected list shows.
      s.Targets->setPlainText("tcp:127.0.0.1:6514\nunix:/run/sensor log.sock");
      s.Facility->setCurrentText("local3");
      s.Severities[4]->setCurrentText("emerg");
      s.HostName->setText(" sensor-a ");
      s.Events->setChecked(false);
      f->OkButton()->click();
    });
    // Runs the handler above and returns once the dialog has closed. The file is read only after
    // that.
    logfiles->trigger();
    TSyslogSettings syslog;
    syslog.Use = true;
    syslog.Targets = {"tcp:127.0.0.1:6514", "unix:/run/sensor log.sock"};
    // In syslog's numbering local0 is 16, so local3 is 19. Severity "emerg" is 0, and the host
    // name is stored trimmed.
    syslog.Facility = 19;
    syslog.Severities[4] = 0;
    syslog.HostName = "sensor-a";
    syslog.Events = false;
    // The IDS page keeps Use off, and its typed name is stored as entered. Ok did not refuse it,
    // because an unused page is not checked.
    const TLogSettings expected{{true, "/var/log/traffic.log", "1000000", false},
                                {false, "alerts.jsonl", "", true},
                                syslog};
    QCOMPARE(LoadLogSettings(dir.File("tarn.ini")) == expected, true);
    // The raw bytes are kept so the cancel step can prove the file is untouched, not merely equal
    // in value.
    const std::string stored = test::TTempDir::ReadAll(dir.File("tarn.ini"));

    TLogSettings shown;
    OnNextModal([&shown](QWidget* modal) {
      auto* f = qobject_cast<TfrmLogPref*>(modal);
      QVERIFY(f);
      // The values are read before any change, so they show what the dialog loaded from tarn.ini.
      shown = f->Values();
      f->Page(1).Use->setChecked(true);
      f->CancelButton()->click();
    });
    logfiles->trigger();
    QCOMPARE(shown == expected, true);
    // Cancel after ticking a box must leave tarn.ini byte for byte as Ok left it.
    QCOMPARE(test::TTempDir::ReadAll(dir.File("tarn.ini")), stored);
  }
};

// Creates the application and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(LogPrefFormTest)
#include "LogPrefForm_test.moc"
