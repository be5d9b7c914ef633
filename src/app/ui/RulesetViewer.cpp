/*
 * Runs the rule set editor on its own as the application's window and, for scripted runs, prints
 * what it shows and ends the loop. StartRulesetViewer builds the window, routes application errors
 * into message boxes over it, opens the file, fills the list and shows the window.
 * ReportViewerAndQuit only queues its work, which runs once the event loop turns.
 */
#include "app/ui/RulesetViewer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "app/ui/TarnApplication.h"
#include "rules/ui/RuleListModel.h"
#include "rules/ui/RulesSetForm.h"
#include "widgets/PlainMessages.h"

namespace tarn {

std::unique_ptr<TfrmRulesSet> StartRulesetViewer(const std::string& file) {
  // Message boxes take their title from the application name, so errors raised while opening carry
  // "Loading...".
  QCoreApplication::setApplicationName(QStringLiteral("Loading..."));
  auto window = std::make_unique<TfrmRulesSet>();
  // No workstation and so no system log: an error is shown to the operator, the window stays.
  if (TApplication* app = TApplication::Instance()) {
    // The guarded pointer turns null when the window is destroyed instead of dangling.
    QPointer<TfrmRulesSet> owner = window.get();
    app->SetExceptionHandler([owner](QObject*, const QString& message) {
      ShowPlainMessage(owner, QMessageBox::Critical, QCoreApplication::applicationName(), message);
    });
    // The handler is removed with the window, so later errors do not reach a box for a window that
    // is gone.
    QObject::connect(window.get(), &QObject::destroyed, app,
                     [app] { app->SetExceptionHandler({}); });
  }
  TfrmRulesSet* w = window.get();
  Guarded(w, [w, &file] { w->OpenFile(file); });
  w->FillRuleList();
  // Once loading is done, later boxes carry the window's caption.
  QCoreApplication::setApplicationName(w->windowTitle());
  QApplication::setWindowIcon(w->windowIcon());
  w->show();
  return window;
}

void ReportViewerAndQuit(TfrmRulesSet& window) {
  QPointer<TfrmRulesSet> shown = &window;
  // Queued behind the window's own start-up work, so that a notice it shows is up by then.
  QTimer::singleShot(0, &window, [shown] {
    QTimer::singleShot(0, shown, [shown] {
      std::printf("caption\t%s\n", qPrintable(shown->windowTitle()));
      std::printf("status\t%s\n", qPrintable(shown->StatusPanel()->text()));
      const TRuleListModel* model = shown->Model();
      for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
          cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        std::printf("row\t%s\n", qPrintable(cells.join(QLatin1Char('\t'))));
      }
      // Only a modal QMessageBox yields a "box" line.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        std::printf("box\t%s\t%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
}

}  // namespace tarn
