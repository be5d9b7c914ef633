// The main window over a real temporary program directory: menus and tool bars, the status bar,
// rule set loading and its summary, settings and the error handler.
#include "app/ui/MainForm.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QWidgetAction>
#include <QtTest>
#include <filesystem>

#include "analysis/RulesetSnapshot.h"
#include "app/ui/ProgressForm.h"
#include "app/ui/SettingsForm.h"
#include "app/ui/ShellStuff.h"
#include "app/ui/SysLogModel.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/TarnApplication.h"
#include "base/IniFile.h"
#include "rules/RulesetFile.h"
#include "support/NextModal.h"
#include "support/TempDir.h"
#include "widgets/KeepAliveSubWindow.h"

using tarn::TfrmMain;
using tarn::TMainCommand;
using tarn::test::TTempDir;

namespace {

QString Dir(const TTempDir& dir) {
  return QString::fromStdString(dir.Path().string());
}

// A rule set file with n rules, each with its own content so none counts as empty.
void WriteSet(const std::string& path, int n) {
  tarn::TIdsRuleset set;
  set.Rulesetname = "fixture";
  for (int i = 0; i < n; ++i) set.Rules.Add().Content = std::to_string(i);
  QCOMPARE(tarn::SaveRuleset(set, path), -1);
}

std::vector<std::pair<int, QString>> Rows(const TfrmMain& form) {
  std::vector<std::pair<int, QString>> rows;
  for (const auto& e : form.SystemLogWindow()->Model()->Entries())
    rows.emplace_back(e.Kind, e.Message);
  return rows;
}

// Item texts of a menu or tool bar; "-" for a separator.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) {
    if (a->isSeparator())
      out << "-";
    else if (!a->text().isEmpty())
      out << a->text();
    else if (auto* w = qobject_cast<QWidgetAction*>(a))
      out << (w->defaultWidget() ? w->defaultWidget()->objectName() : QString());
  }
  return out;
}

// A menu text as read out: "&x" is x, "&&" one ampersand.
QString WithoutMnemonic(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

using tarn::test::OnNextModal;

// Throws from an event handler, the way a failing command of any window would.
class TThrowingWidget : public QWidget {
 public:
  explicit TThrowingWidget(std::string message = "disk on fire") : message_(std::move(message)) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error(message_);
    return QWidget::event(e);
  }

 private:
  std::string message_;
};

const char* const kMarkup = "<b>x</b><img src=\"x.png\">";

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void menusMatchTheirTable() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    const QList<QPair<QString, QStringList>> expected = {
        {"&File", {"&New", "&Open", "-", "&Save", "Save &as...", "-", "&Print", "-", "&Exit"}},
        {"&Network", {"Start", "Stop", "Pause", "-", "&Logfiles", "&Settings..."}},
        {"&Rules",
         {"Rulesets...", "Delete Empty Rules", "-", "Temporarly Rules", "-", "&Clear Log", "-",
          "&Reload Rulesets"}},
        {"&Window",
         {"Tile Horizontally", "Tile Vertically", "-", "IDS &Log", "&System Log", "-",
          "Temporarly Rules", "&Trafficmonitor", "&Statistics"}},
        {"&Help",
         {"&Content", "-", "&Latest Information", "Bug && FAQ List", "-", "&Go to Webpage", "-",
          "About..."}},
    };
    const QList<QAction*> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), expected.size());
    for (int i = 0; i < menus.size(); ++i) {
      QCOMPARE(menus[i]->text(), expected[i].first);
      QCOMPARE(Texts(menus[i]->menu()->actions()), expected[i].second);
    }
    QCOMPARE(form.Action(TMainCommand::ReloadRulesets)->shortcut(), QKeySequence(Qt::Key_F5));
    for (int c = 0; c < static_cast<int>(TMainCommand::Count); ++c) {
      if (c == static_cast<int>(TMainCommand::ReloadRulesets)) continue;
      QVERIFY(form.Action(static_cast<TMainCommand>(c))->shortcut().isEmpty());
    }
  }

  // A screen reader walks the menu bar's tree down: each item must hang under the menu that
  // shows it, with its own index there, a command that two menus show included.
  void everyMenuListsEveryItemItShows() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.menuBar());
    QVERIFY(bar);
    QMap<QString, QStringList> listed;  // menu title: the names of the items under it
    for (int m = 0; m < bar->childCount(); ++m) {
      QAccessibleInterface* title = bar->child(m);
      QVERIFY(title && title->parent() == bar);
      QCOMPARE(bar->indexOfChild(title), m);
      QAccessibleInterface* menu = title->child(0);
      QVERIFY2(menu && menu->parent() == title, qPrintable(title->text(QAccessible::Name)));
      auto* shown = qobject_cast<QMenu*>(menu->object());
      QVERIFY(shown);
      QStringList items;
      for (QAction* a : shown->actions())
        if (a->isVisible() && !a->isSeparator()) items << WithoutMnemonic(a->text());
      QStringList names;
      for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        const QString name = item ? item->text(QAccessible::Name) : QString();
        QVERIFY2(item && item->parent() == menu,
                 qPrintable(title->text(QAccessible::Name) + ": " + name));
        QCOMPARE(menu->indexOfChild(item), i);
        const auto* action = qobject_cast<QAction*>(item->object());
        if (action && action->isVisible() && !action->isSeparator()) names << name;
      }
      QCOMPARE(names, items);
      listed[title->text(QAccessible::Name)] = names;
    }
    QCOMPARE(listed.size(), 5);
    QVERIFY(listed["Rules"].contains("Temporarly Rules"));
    QVERIFY(listed["Window"].contains("Temporarly Rules"));
  }

  // "Temporarly Rules" from either menu, as a screen reader presses it: disabled while there is
  // no window to show, then showing it.
  void aCommandInTwoMenusWorksFromEach() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    const auto item = [&form](const char* menuName) -> QAccessibleInterface* {
      auto* menu = form.menuBar()->findChild<QMenu*>(menuName);
      QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
      for (int i = 0; list && i < list->childCount(); ++i)
        if (list->child(i)->text(QAccessible::Name) == "Temporarly Rules") return list->child(i);
      return nullptr;
    };
    for (const char* menu : {"mnuRules", "mnuWindow"}) {
      QVERIFY2(item(menu), menu);
      QVERIFY2(item(menu)->state().disabled, menu);
    }
    auto* frame = form.AttachChild(tarn::TMainChild::TemporaryRules, new QWidget);
    for (const char* menu : {"mnuRules", "mnuWindow"}) {
      QVERIFY2(!item(menu)->state().disabled, menu);
      frame->close();  // only minimises
      QVERIFY(frame->isMinimized());
      item(menu)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      QVERIFY2(!frame->isMinimized(), menu);
    }
  }

  void toolBarsMatchTheirTableInTwoRows() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    const QList<QPair<QString, QStringList>> expected = {
        {"File", {"&New", "&Open", "&Save", "-", "&Print"}},
        {"Network",
         {"&Logfiles", "&Settings...", "-", "Rulesets...", "&Reload Rulesets", "-", "IDS &Log",
          "&System Log", "-", "Temporarly Rules", "&Trafficmonitor", "&Statistics", "-",
          "Tile Horizontally", "Tile Vertically"}},
        {"Adapters", {}},  // filled by capture control when the shell composes it
        {"Action", {"Start", "Stop", "Pause"}},
        {"Filter", {}},
    };
    for (int i = 0; i < expected.size(); ++i) {
      QToolBar* bar = form.ToolBar(static_cast<tarn::TMainToolBar>(i));
      QCOMPARE(bar->windowTitle(), expected[i].first);
      QCOMPARE(Texts(bar->actions()), expected[i].second);
      QCOMPARE(form.toolBarArea(bar), Qt::TopToolBarArea);
      QVERIFY(!bar->isMovable());
      QCOMPARE(form.toolBarBreak(bar), i == 4);
    }
  }

  void toolTipsDropAmpersandAndDots() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    const QList<QPair<TMainCommand, QString>> withTip = {
        {TMainCommand::ReloadRulesets, "Reload Rulesets"},
        {TMainCommand::BugFaqList, "Bug & FAQ List"},
        {TMainCommand::Rulesets, "Rulesets"},
        {TMainCommand::About, "About"},
        {TMainCommand::Settings, "Settings"},
        {TMainCommand::Start, "Start"},
        {TMainCommand::IdsLog, "IDS Log"},
        {TMainCommand::TileVertically, "Tile Vertically"}};
    for (const auto& [command, tip] : withTip) QCOMPARE(form.Action(command)->toolTip(), tip);

    // The file commands and "&Logfiles" show no tip on their buttons.
    for (TMainCommand c : {TMainCommand::New, TMainCommand::Print, TMainCommand::Logfiles}) {
      QToolBar* bar = form.ToolBar(c == TMainCommand::Logfiles ? tarn::TMainToolBar::Network
                                                               : tarn::TMainToolBar::File);
      QWidget* button = bar->widgetForAction(form.Action(c));
      QToolTip::hideText();
      QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(button, &tip);
      QVERIFY2(QToolTip::text().isEmpty(), qPrintable(QToolTip::text()));
    }
  }

  // Eight panels of their designed widths at least. The rule summary shows whole from the
  // start, up to six-digit rule and two-digit set counts, also after the font grows; a count
  // that outgrows its panel widens it, and a shorter one then leaves it as it is.
  void statusPanelsShowTheirTextsWhole() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    const int widths[] = {200, 150, 100, 70, 70, 70, 100, 80};
    for (int i = 0; i < TfrmMain::kStatusPanels; ++i)
      QVERIFY2(form.StatusPanel(i)->width() >= widths[i], qPrintable(QString::number(i)));
    for (int i : {0, 2, 3, 4, 5, 6, 7}) QCOMPARE(form.StatusPanel(i)->width(), widths[i]);

    const auto whole = [&form](int panel) {
      const QLabel* label = form.StatusPanel(panel);
      const int advance = label->fontMetrics().horizontalAdvance(label->text());
      return label->sizeHint().width() <= label->width() &&
             advance <= label->contentsRect().width();
    };
    const int summaryWidth = form.StatusPanel(1)->width();
    for (const char* summary : {"20072 Rules from 6 Sets", "999999 Rules from 88 Sets",
                                "444444 Rules from 44 Sets", "0 Rules from 1 Sets"}) {
      form.SetPanelText(1, summary);
      QVERIFY2(whole(1), summary);
      QCOMPARE(form.StatusPanel(1)->width(), summaryWidth);  // no jump as the numbers change
    }
    form.SetPanelText(1, "20072 Rules from 6 Sets");
    QFont larger = form.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    form.setFont(larger);
    QVERIFY(whole(1));

    form.SetPanelText(6, "18446744073709551615 bytes");
    QVERIFY(whole(6));
    const int grown = form.StatusPanel(6)->width();
    form.SetPanelText(6, "0 bytes");
    QCOMPARE(form.StatusPanel(6)->width(), grown);
  }

  // Every panel that shows something says what it is; the two empty ones have nothing to say.
  void statusPanelsExplainTheirNumbers() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    QSet<QString> tips;
    for (int i : {1, 3, 4, 5, 6, 7}) {
      QVERIFY2(!form.StatusPanel(i)->toolTip().isEmpty(), qPrintable(QString::number(i)));
      tips.insert(form.StatusPanel(i)->toolTip());
    }
    QCOMPARE(tips.size(), 6);
    QVERIFY(form.StatusPanel(0)->toolTip().isEmpty());
    QVERIFY(form.StatusPanel(2)->toolTip().isEmpty());
  }

  void loadSummaryInPanelAndSystemLog_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("summary");
    QTest::newRow("no list") << QString() << "0 Rules from 1 Sets";
    QTest::newRow("empty list") << ""
                                << "0 Rules from 1 Sets";
    QTest::newRow("two sets and an empty line") << "a.isf\r\nb.isf\r\n\r\n"
                                                << "5 Rules from 4 Sets";
  }
  void loadSummaryInPanelAndSystemLog() {
    QFETCH(QString, list);
    QFETCH(QString, summary);
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "rules");
    if (!list.isNull()) dir.Write("ruleset.rlf", list.toStdString());
    WriteSet(dir.File("rules/a.isf"), 2);
    WriteSet(dir.File("rules/b.isf"), 3);

    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    QSignalSpy loaded(&form, &TfrmMain::RulesetsLoaded);
    form.LoadRulesets();

    QCOMPARE(form.PanelText(1), summary);
    QCOMPARE(Rows(form).back(), std::make_pair(1, summary + " loaded"));
    QVERIFY(!form.ProgressWindow()->isVisible());
    QVERIFY(std::filesystem::exists(dir.Path() / "tmprules.isf"));
    QCOMPARE(loaded.count(), 1);
    const auto snapshot = loaded.at(0).at(0).value<std::shared_ptr<const tarn::TRulesetSnapshot>>();
    QVERIFY(snapshot);
    QCOMPARE(snapshot->Sets.Count(), form.Rulesets().Count());
  }

  void threeReloadsAddThreeRows() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    for (int i = 0; i < 3; ++i) form.Action(TMainCommand::ReloadRulesets)->trigger();
    const auto rows = Rows(form);
    QCOMPARE(rows.size(), size_t(3));
    for (const auto& row : rows)
      QCOMPARE(row, std::make_pair(1, QString("0 Rules from 1 Sets loaded")));
  }

  // A reload that cannot read the list ends in the system log with an empty collection, and the
  // program goes on: the next reload works.
  void failedReloadLogsErrorAndLeavesEmptySets() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    form.LoadRulesets();
    QCOMPARE(form.Rulesets().Count(), 1);

    std::filesystem::create_directory(dir.Path() / "ruleset.rlf");  // exists, cannot be read
    QSignalSpy loaded(&form, &TfrmMain::RulesetsLoaded);
    form.Action(TMainCommand::ReloadRulesets)->trigger();
    QCOMPARE(form.Rulesets().Count(), 0);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(
        loaded.at(0).at(0).value<std::shared_ptr<const tarn::TRulesetSnapshot>>()->Sets.Count(), 0);
    QVERIFY(!form.ProgressWindow()->isVisible());
    const auto rows = Rows(form);
    QCOMPARE(rows.back().first, 2);
    QVERIFY2(rows.back().second.startsWith("Error: Object=actReloadRulesets, Message="),
             qPrintable(rows.back().second));
    QVERIFY(rows.back().second.contains("ruleset.rlf"));

    std::filesystem::remove(dir.Path() / "ruleset.rlf");
    form.Action(TMainCommand::ReloadRulesets)->trigger();
    QCOMPARE(Rows(form).back(), std::make_pair(1, QString("0 Rules from 1 Sets loaded")));
  }

  // A reload that meets a set it cannot read keeps the sets before it: the matcher, panel 1 and
  // the system log all see what did load, a set that did not load is named with its reason, and
  // the error names the file.
  void failedReloadKeepsTheSetsBeforeTheFailingOne() {
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "rules");
    WriteSet(dir.File("rules/a.isf"), 2);
    WriteSet(dir.File("rules/b.isf"), 3);
    WriteSet(dir.File("tmprules.isf"), 1);
    dir.Write("ruleset.rlf", "a.isf\r\nmissing.isf\r\nloop.isf\r\nb.isf\r\n");
    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    form.LoadRulesets();
    QCOMPARE(form.PanelText(1), QString("6 Rules from 5 Sets"));

    // A link to itself: there is something at the path, and the system refuses to open it.
    std::filesystem::create_symlink("loop.isf", dir.File("rules/loop.isf"));
    QSignalSpy loaded(&form, &TfrmMain::RulesetsLoaded);
    const size_t before = Rows(form).size();
    form.Action(TMainCommand::ReloadRulesets)->trigger();

    QCOMPARE(form.Rulesets().Count(), 4);
    QCOMPARE(form.PanelText(1), QString("3 Rules from 4 Sets"));
    QCOMPARE(loaded.count(), 1);
    const auto snapshot = loaded.at(0).at(0).value<std::shared_ptr<const tarn::TRulesetSnapshot>>();
    QCOMPARE(snapshot->Sets.Count(), 4);
    QCOMPARE(snapshot->Sets[1].Rules.Count(), 2);
    QVERIFY(!form.ProgressWindow()->isVisible());
    const auto rows = Rows(form);
    QCOMPARE(rows.size(), before + 3);
    const QString rulesDir = QString::fromStdString(dir.File("rules") + "/");
    QCOMPARE(rows[before],
             std::make_pair(
                 2, "Ruleset \"" + rulesDir + "missing.isf\" not loaded: The file was not found."));
    QCOMPARE(rows[before + 1], std::make_pair(1, QString("3 Rules from 4 Sets loaded")));
    QCOMPARE(rows[before + 2].first, 2);
    QVERIFY2(rows[before + 2].second.startsWith("Error: Object=actReloadRulesets, Message=") &&
                 rows[before + 2].second.contains(rulesDir + "loop.isf"),
             qPrintable(rows[before + 2].second));
  }

  void exceptionInAnEventHandlerBecomesOneRowAndNoDialog() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TThrowingWidget victim;
    victim.setObjectName("cmdVictim");
    QEvent boom(QEvent::User);
    QApplication::sendEvent(&victim, &boom);
    QVERIFY(!QApplication::activeModalWidget());
    const auto rows = Rows(form);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0], std::make_pair(2, QString("Error: Object=cmdVictim, Message=disk on fire")));
  }

  // Error texts carry file names and the system's texts, which are UTF-8, and texts of rules,
  // which are Windows-1252; each is shown as it was written.
  void exceptionTextShowsUtf8AndSingleByteText_data() {
    QTest::addColumn<QByteArray>("thrown");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8 file name") << QByteArray("Cannot open '/home/j\xc3\xbcrgen/a.isf'")
                                     << QString::fromUtf8("Cannot open '/home/j\u00fcrgen/a.isf'");
    QTest::newRow("Windows-1252 rule text")
        << QByteArray("r\xe8gle \x80 10") << QString::fromUtf8("r\u00e8gle \u20ac 10");
  }
  void exceptionTextShowsUtf8AndSingleByteText() {
    QFETCH(QByteArray, thrown);
    QFETCH(QString, shown);
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TThrowingWidget victim(thrown.toStdString());
    victim.setObjectName("cmdVictim");
    QEvent boom(QEvent::User);
    QApplication::sendEvent(&victim, &boom);
    QCOMPARE(Rows(form).back().second, "Error: Object=cmdVictim, Message=" + shown);
  }

  // A line of ruleset.rlf that looks like markup is shown as written, never as markup (which
  // could load pictures from anywhere).
  void progressShowsRulesetLinesAsWritten() {
    TTempDir dir;
    dir.Write("ruleset.rlf", std::string(kMarkup) + "\r\n");
    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    form.LoadRulesets();
    const QLabel* label = form.ProgressWindow()->Label();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QString("Loading Ruleset ") + kMarkup);
    for (int i = 0; i < TfrmMain::kStatusPanels; ++i)
      QCOMPARE(form.StatusPanel(i)->textFormat(), Qt::PlainText);
  }

  void messageBoxesShowTextAsWritten_data() {
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << int(QMessageBox::Warning);
    QTest::newRow("start-up error") << int(QMessageBox::Critical);
  }
  void messageBoxesShowTextAsWritten() {
    QFETCH(int, icon);
    const auto shownIcon = static_cast<QMessageBox::Icon>(icon);
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon seen = QMessageBox::NoIcon;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      text = box->text();
      format = box->textFormat();
      seen = box->icon();
      box->accept();
    });
    if (shownIcon == QMessageBox::Warning)
      tarn::ShowWarning(nullptr, kMarkup);
    else
      tarn::ShowPlainMessage(nullptr, shownIcon, "Marlowgrain IDS Beta 1",
                             tarn::ExceptionText(std::runtime_error(kMarkup)));
    QCOMPARE(seen, shownIcon);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, QString(kMarkup));
  }

  void settingsOkWritesIniAndCancelChangesNothing() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    QCOMPARE(form.InternalNetwork(), std::string("192.168.1"));
    QSignalSpy changed(&form, &TfrmMain::InternalNetworkChanged);

    bool editFocused = false;
    OnNextModal([&editFocused](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      QVERIFY(dlg);
      editFocused = dlg->focusWidget() == dlg->InternalEdit();
      QCOMPARE(dlg->InternalEdit()->text(), QString("192.168.1"));
      dlg->InternalEdit()->setText("10.10.1");
      dlg->CancelButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QVERIFY2(editFocused, "the dialog opens with the focus in its edit box");
    QCOMPARE(form.InternalNetwork(), std::string("192.168.1"));
    QVERIFY(!std::filesystem::exists(dir.Path() / "tarn.ini"));
    QCOMPARE(changed.count(), 0);

    OnNextModal([](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      dlg->InternalEdit()->setText("10.10.1");
      dlg->OkButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QCOMPARE(form.InternalNetwork(), std::string("10.10.1"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tarn::ReadProfileString(dir.File("tarn.ini"), "network", "INTERNAL", "none"),
             std::string("10.10.1"));

    // Escape leaves the dialog unconfirmed.
    OnNextModal([](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      dlg->InternalEdit()->setText("");
      QTest::keyClick(dlg, Qt::Key_Escape);
    });
    form.Action(TMainCommand::Settings)->trigger();
    QCOMPARE(form.InternalNetwork(), std::string("10.10.1"));

    // A new window reads the saved value back.
    TfrmMain again(Dir(dir));
    QCOMPARE(again.InternalNetwork(), std::string("10.10.1"));
  }

  // The detection mode: shown in the dialog, written to tarn.ini, and in use at once through a
  // new snapshot of the same sets, with a system log row; snort mode is named at each load, the
  // classic default is not.
  void settingsDetectionModeReachesTheMatcherAtOnce() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.SetLoadPause(0);
    form.CreateSystemLog();
    form.CreateProgress();
    form.LoadRulesets();
    QCOMPARE(form.DetectionMode(), tarn::TDetectionMode::Classic);
    QSignalSpy loaded(&form, &TfrmMain::RulesetsLoaded);
    OnNextModal([](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      QCOMPARE(dlg->ModeBox()->currentText(), QString("Classic"));
      dlg->ModeBox()->setCurrentIndex(dlg->ModeBox()->findText("Snort"));
      dlg->OkButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QCOMPARE(form.DetectionMode(), tarn::TDetectionMode::Snort);
    QCOMPARE(loaded.count(), 1);
    const auto snapshot = loaded.at(0).at(0).value<std::shared_ptr<const tarn::TRulesetSnapshot>>();
    QVERIFY(snapshot);
    QCOMPARE(snapshot->Mode, tarn::TDetectionMode::Snort);
    QCOMPARE(snapshot->Compiled->Mode(), tarn::TDetectionMode::Snort);
    QCOMPARE(tarn::ReadProfileString(dir.File("tarn.ini"), "detection", "Mode", "none"),
             std::string("snort"));
    QCOMPARE(Rows(form).back(),
             std::make_pair(1, QString("Detection mode: snort, in use from now on")));

    // Unchanged, Ok builds nothing new; a reload names the mode; a new window reads it back.
    OnNextModal([](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      QCOMPARE(dlg->ModeBox()->currentText(), QString("Snort"));
      dlg->OkButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QCOMPARE(loaded.count(), 1);
    form.LoadRulesets();
    QCOMPARE(Rows(form).back(), std::make_pair(1, QString("Detection mode: snort")));
    TfrmMain again(Dir(dir));
    QCOMPARE(again.DetectionMode(), tarn::TDetectionMode::Snort);
  }

  // A value that no address can begin with is refused and the dialog stays open with it; a
  // network in CIDR form is taken as the prefix it means.
  void settingsRefuseWhatNoAddressBeginsWithAndTakeCidrAsItsPrefix() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool stayedOpen = false;
    QString keptText;
    OnNextModal([&](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      QVERIFY(dlg);
      dlg->InternalEdit()->setText("<b>192.168.1.0/20</b>");
      OnNextModal([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        title = message->windowTitle();
        text = message->text();
        format = message->textFormat();
        icon = message->icon();
        message->accept();
      });
      dlg->OkButton()->click();
      stayedOpen = dlg->isVisible() && !dlg->Confirmed;
      keptText = dlg->InternalEdit()->text();
      dlg->InternalEdit()->setText("192.168.1.0/24");
      dlg->OkButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QVERIFY2(stayedOpen, "the refused value leaves the dialog open");
    QCOMPARE(keptText, QString("<b>192.168.1.0/20</b>"));
    QCOMPARE(title, QString("Warning"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(text.startsWith("INTERNAL \"<b>192.168.1.0/20</b>\" can match no address"),
             qPrintable(text));
    for (const char* form : {"192.168.1.0/24", "192.168.1.7/32", "0.0.0.0/0"})
      QVERIFY2(text.contains(form), qPrintable(text));

    QCOMPARE(form.InternalNetwork(), std::string("192.168.1."));
    QCOMPARE(tarn::ReadProfileString(dir.File("tarn.ini"), "network", "INTERNAL", "none"),
             std::string("192.168.1."));
  }

  // The new value is in force for this run even when the file cannot take it.
  void settingsThatCannotBeSavedKeepTheValueAndLogTheError() {
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "tarn.ini");
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    OnNextModal([](QWidget* modal) {
      auto* dlg = qobject_cast<tarn::TfrmSettings*>(modal);
      dlg->InternalEdit()->setText("172.16");
      dlg->OkButton()->click();
    });
    form.Action(TMainCommand::Settings)->trigger();
    QCOMPARE(form.InternalNetwork(), std::string("172.16"));
    const auto rows = Rows(form);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].first, 2);
    QVERIFY(rows[0].second.startsWith("Error: Object=actSettings, Message="));
    QVERIFY(!QApplication::activeModalWidget());
  }

  void clearLogAndChildCommandsUseTheirHooks() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    QSignalSpy cleared(&form, &TfrmMain::ClearLogRequested);
    form.Action(TMainCommand::ClearLog)->trigger();
    QCOMPARE(cleared.count(), 1);

    QVERIFY(!form.Action(TMainCommand::IdsLog)->isEnabled());
    auto* log = new QWidget;
    log->setWindowTitle("IDS Logfile");
    auto* frame = form.AttachChild(tarn::TMainChild::IdsLog, log);
    QVERIFY(form.Action(TMainCommand::IdsLog)->isEnabled());
    frame->close();  // only minimises
    QVERIFY(frame->isMinimized());
    form.Action(TMainCommand::IdsLog)->trigger();
    QVERIFY(!frame->isMinimized());
    QCOMPARE(form.MdiArea()->subWindowList().size(), 1);
  }

  // Writers at the edges of the window's life: nothing before the system log exists, the
  // shutdown of a running capture still gets its row, and nothing once the log is gone.
  void sysLogWritesOnlyWhileTheLogExists() {
    TTempDir dir;
    auto* form = new TfrmMain(Dir(dir));
    form->AddSysLog(1, "too early");
    form->CreateSystemLog();
    QCOMPARE(Rows(*form).size(), size_t(0));

    std::vector<std::pair<int, QString>> atShutdown;
    connect(form, &TfrmMain::Destroying, [form, &atShutdown] {
      form->AddSysLog(0, "Stopped Snooping.");
      atShutdown = Rows(*form);
    });
    delete form;
    QCOMPARE(atShutdown, (std::vector<std::pair<int, QString>>{{0, "Stopped Snooping."}}));

    TfrmMain other(Dir(dir));
    other.CreateSystemLog();
    delete other.SystemLogWindow();
    other.AddSysLog(2, "too late");  // must not touch the destroyed window
    QVERIFY(!other.SystemLogWindow());
  }

  void exitClosesTheWindow() {
    TTempDir dir;
    TfrmMain form(Dir(dir));
    form.show();
    form.Action(TMainCommand::Exit)->trigger();
    QVERIFY(!form.isVisible());
  }
};

int main(int argc, char** argv) {
  tarn::TApplication app(argc, argv);
  MainFormTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MainForm_test.moc"
