// Rules that can never match in the rule set editor: grey italics with the reason as the row's
// tool tip, the other rows in their usual colours, and the count in the status bar.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QtTest>

#include "analysis/RuleViability.h"
#include "rules/RulesetFile.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulesSetForm.h"
#include "support/TempDir.h"

using namespace tarn;

namespace {

TIdsRule Rule(const char* msg, uint8_t protocol) {
  TIdsRule r;
  r.Msg = msg;
  r.Protocol = protocol;
  return r;
}

// Rows: 0 live TCP from outside, 1 UDP with a port (dead), 2 TTL 300 (dead), 3 an "ip" rule.
TIdsRuleset MixedSet() {
  TIdsRuleset set;
  set.Rulesetname = "mixed";
  TIdsRule outside = Rule("from outside", 6);
  outside.Source = segExternal;
  set.Rules.Add(outside);
  TIdsRule dns = Rule("dns", 17);
  dns.DestPortmode = 1;
  dns.DestPortFrom = 53;
  set.Rules.Add(dns);
  TIdsRule ttl = Rule("ttl", 6);
  ttl.TTL = 300;
  set.Rules.Add(ttl);
  set.Rules.Add(Rule("ip", 4));
  return set;
}

}  // namespace

class DeadRuleRowsTest : public QObject {
  Q_OBJECT
 private slots:
  void DeadRowsAreGreyItalicsWithTheirReason() {
    const TIdsRuleset set = MixedSet();
    TRuleListModel model(set, nullptr);
    const QColor grey(128, 128, 128), green(0, 128, 0), silver(192, 192, 192);
    for (int column = 0; column < kRuleListColumnCount; ++column) {
      for (int row : {1, 2}) {
        const QModelIndex cell = model.index(row, column);
        QVERIFY(model.data(cell, Qt::FontRole).value<QFont>().italic());
        QCOMPARE(model.data(cell, Qt::ForegroundRole).value<QColor>(), grey);
        const TViability why = CheckRule(set.Rules[row], std::nullopt);
        QCOMPARE(model.data(cell, Qt::ToolTipRole).toString(),
                 QString::fromLatin1(ViabilityReason(why)));
      }
      // The live rows keep their colours: green segments, silver zeros, nothing else.
      for (int row : {0, 3}) {
        const QModelIndex cell = model.index(row, column);
        QVERIFY(!model.data(cell, Qt::FontRole).isValid());
        const QVariant colour = model.data(cell, Qt::ForegroundRole);
        if (column == TRuleListModel::kSourceColumn || column == TRuleListModel::kDestColumn)
          QCOMPARE(colour.value<QColor>(), green);
        else if (model.data(cell, Qt::DisplayRole).toString() == "0")
          QCOMPARE(colour.value<QColor>(), silver);
        else
          QVERIFY(!colour.isValid());
      }
      QVERIFY(!model.data(model.index(0, column), Qt::ToolTipRole).isValid());
      // An "ip" rule can match, but only IP-in-IP frames: said in its tool tip only.
      QVERIFY(model.data(model.index(3, column), Qt::ToolTipRole).toString().contains("IP-in-IP"));
    }
    QCOMPARE(model.DeadRuleCount(), 2);
  }

  void EmptyInternalPrefixKillsRulesWantingAnExternalAddress() {
    const TIdsRuleset set = MixedSet();
    TRuleListModel model(set, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetInternalNetwork(std::string());
    QCOMPARE(changed.count(), 1);
    QVERIFY(model.data(model.index(0, 6), Qt::FontRole).value<QFont>().italic());
    QVERIFY(model.data(model.index(0, 6), Qt::ToolTipRole).toString().contains("INTERNAL"));
    QCOMPARE(model.DeadRuleCount(), 3);
    model.SetInternalNetwork("10.");
    QCOMPARE(model.DeadRuleCount(), 2);
  }

  // In snort mode the UDP rule with its port test lives and "ip" is no rare rule any more.
  void SnortModeJudgesTheRulesAsThatModeReadsFrames() {
    const TIdsRuleset set = MixedSet();
    TRuleListModel model(set, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetDetectionMode(TDetectionMode::Snort);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.DeadRuleCount(), 1);
    QVERIFY(!model.data(model.index(1, 0), Qt::FontRole).isValid());
    QVERIFY(!model.data(model.index(3, 0), Qt::ToolTipRole).isValid());
    QVERIFY(model.data(model.index(2, 0), Qt::FontRole).value<QFont>().italic());
    model.SetDetectionMode(TDetectionMode::Classic);
    QCOMPARE(model.DeadRuleCount(), 2);
  }

  void StatusBarCountsTheDeadRules() {
    test::TTempDir dir;
    const std::string path = dir.File("mixed.isf");
    TIdsRuleset set = MixedSet();
    QCOMPARE(SaveRuleset(set, path), rfOk);
    TfrmRulesSet form;
    form.OpenFile(path);
    QCOMPARE(form.DeadRulesPanel()->text(), QString("2 rules can never match"));
    QCOMPARE(form.DeadRulesPanel()->textFormat(), Qt::PlainText);

    form.Ruleset().Rules.Delete(2);
    form.FillRuleList();
    QCOMPARE(form.DeadRulesPanel()->text(), QString("1 rule can never match"));
    form.Ruleset().Rules.Delete(1);
    form.FillRuleList();
    QCOMPARE(form.DeadRulesPanel()->text(), QString());
  }
};

QTEST_MAIN(DeadRuleRowsTest)
#include "DeadRuleRows_test.moc"
