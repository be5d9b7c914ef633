// The statistics window.
#include "analysis/ui/StatisticsForm.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPieSeries>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cerrno>

#include "analysis/ProtocolNames.h"
#include "base/AtomicFile.h"
#include "base/FileErrors.h"
#include "base/InternalNetwork.h"
#include "pipeline/StatisticsJson.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"
#include "widgets/PlainMessages.h"

namespace tarn {

namespace {

// The slices of the protocol mix; the rest is one slice.
constexpr int kPieSlices = 7;

// The C locale formats a count the same way on every system, whatever the user's locale.
QString Number(uint64_t n) {
  return QLocale::c().toString(static_cast<qulonglong>(n));
}

// A share with one decimal, such as 1 of 3 giving "33.3 %"; a whole of zero gives "0.0 %" instead
// of dividing by zero.
QString Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return QStringLiteral("0.0 %");
  return QStringLiteral("%1 %").arg(static_cast<double>(part) * 100.0 / static_cast<double>(whole),
                                    0, 'f', 1);
}

// A read-only table over model that selects one whole row at a time; stretched is the position of
// the column that takes the spare width.
QTableView* MakeTable(TStatisticsTableModel* model, const char* name, int stretched,
                      QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setShowGrid(false);
  view->verticalHeader()->setDefaultSectionSize(20);
  view->verticalHeader()->hide();
  // The first text column takes the room; numbers and marks are as wide as they need.
  QHeaderView* header = view->horizontalHeader();
  header->setHighlightSections(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  // This comes after the ResizeToContents line so that it overrides that mode for this one column.
  header->setSectionResizeMode(stretched, QHeaderView::Stretch);
  return view;
}

// The box has no parent of its own; it gets one when it is added to a splitter.
QWidget* Titled(const QString& title, QWidget* content) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(content);
  return box;
}

// The view takes ownership of the chart it is built on, so the chart needs no other owner.
QChartView* MakeChartView(QChart* chart, const char* name) {
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setBackgroundRoundness(0);
  auto* view = new QChartView(chart);
  view->setObjectName(QString::fromLatin1(name));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(240, 160);
  return view;
}

// Chart texts may be read as markup: what comes from files or frames is escaped first.
QString ChartText(const QString& text) {
  return text.toHtmlEscaped();
}

}  // namespace

// Each table model gets its column captions and a list of column positions: for rules, the #, Hits
// and Share columns.
TfrmStatistics::TfrmStatistics(std::shared_ptr<const TProtocolNames> names, QWidget* parent)
    : QWidget(parent),
      names_(std::move(names)),
      rules_({QStringLiteral("#"), QStringLiteral("Message"), QStringLiteral("Rule set"),
              QStringLiteral("Hits"), QStringLiteral("Share")},
             {0, 3, 4}),
      sources_({QStringLiteral("Source"), QStringLiteral("Alerts"), QStringLiteral("Network")},
               {1}),
      dests_({QStringLiteral("Destination"), QStringLiteral("Alerts"), QStringLiteral("Network")},
             {1}),
      protocols_({QStringLiteral("Protocol"), QStringLiteral("Frames"), QStringLiteral("Bytes"),
                  QStringLiteral("Share")},
                 {1, 2, 3}),
      seconds_({QStringLiteral("Time"), QStringLiteral("Seconds"), QStringLiteral("Frames"),
                QStringLiteral("Alerts"), QStringLiteral("Bytes")},
               {1, 2, 3, 4}) {
  setObjectName(QStringLiteral("frmStatistics"));
  setWindowTitle(QStringLiteral("Statistics"));
  setWindowIcon(Icon(TIcon::Statistics));

  // Frames, alerts and drops per second.
  auto* time = new QChart;
  time->setTitle(QStringLiteral("Per second: frames (left scale), alerts and drops (right scale)"));
  framesLine_ = new QLineSeries;
  framesLine_->setName(QStringLiteral("Frames/s"));
  alertsLine_ = new QLineSeries;
  alertsLine_->setName(QStringLiteral("Alerts/s"));
  droppedLine_ = new QLineSeries;
  droppedLine_->setName(QStringLiteral("Dropped/s"));
  // The series join the chart before any axis is attached, because attaching needs the series and
  // the axis in the same chart.
  for (QLineSeries* line : {framesLine_, alertsLine_, droppedLine_}) time->addSeries(line);
  // On their own scales the lines may lie on each other: frames wide and pale beneath, alerts and
  // drops narrow on top.
  framesLine_->setPen(QPen(QColor(0x2f, 0x6f, 0xc0, 0x90), 5));
  alertsLine_->setPen(QPen(QColor(0xd0, 0x80, 0x10), 1.5));
  droppedLine_->setPen(QPen(QColor(0xc8, 0x33, 0x2b), 1.5));
  // The time axis reads x values as milliseconds since the epoch, which is why ShowSeries
  // multiplies seconds by 1000.
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setFormat(QStringLiteral("hh:mm:ss"));
  timeAxis_->setTickCount(6);
  framesAxis_ = new QValueAxis;
  framesAxis_->setLabelFormat(QStringLiteral("%.0f"));
  alertsAxis_ = new QValueAxis;
  alertsAxis_->setLabelFormat(QStringLiteral("%.0f"));
  time->addAxis(timeAxis_, Qt::AlignBottom);
  time->addAxis(framesAxis_, Qt::AlignLeft);
  time->addAxis(alertsAxis_, Qt::AlignRight);
  for (QLineSeries* line : {framesLine_, alertsLine_, droppedLine_}) line->attachAxis(timeAxis_);
  framesLine_->attachAxis(framesAxis_);
  alertsLine_->attachAxis(alertsAxis_);
  // Drops share the right scale with alerts, and ShowSeries sizes that scale for both.
  droppedLine_->attachAxis(alertsAxis_);
  time->legend()->setAlignment(Qt::AlignTop);
  timeView_ = MakeChartView(time, "chartTime");

  // The rules by hits: bars by rank, the table beside them names the rules.
  auto* rules = new QChart;
  rules->setTitle(QStringLiteral("Top rules by hits"));
  hits_ = new QBarSet(QStringLiteral("Hits"));
  hits_->setColor(QColor(0x2f, 0x6f, 0xc0));
  auto* bars = new QHorizontalBarSeries;
  bars->append(hits_);
  rules->addSeries(bars);
  // The categories are rank numbers; the rules table names the rule behind each rank.
  rankAxis_ = new QBarCategoryAxis;
  hitsAxis_ = new QValueAxis;
  hitsAxis_->setLabelFormat(QStringLiteral("%.0f"));
  hitsAxis_->setTickCount(3);  // room for counts of six digits and more
  rules->addAxis(rankAxis_, Qt::AlignLeft);
  rules->addAxis(hitsAxis_, Qt::AlignBottom);
  bars->attachAxis(rankAxis_);
  bars->attachAxis(hitsAxis_);
  rules->legend()->hide();
  rulesChartView_ = MakeChartView(rules, "chartRules");

  auto* protocols = new QChart;
  protocols->setTitle(QStringLiteral("Protocol mix (frames)"));
  pie_ = new QPieSeries;
  protocols->addSeries(pie_);
  protocols->legend()->setAlignment(Qt::AlignRight);
  protocolView_ = MakeChartView(protocols, "chartProtocols");

  rulesView_ = MakeTable(&rules_, "lViewRules", 1, this);
  rulesView_->setToolTip(QStringLiteral("Double-click a rule to open it"));
  // The clicked row indexes rules_.Rows() directly. A row with a negative set, as the address
  // tables fill in with -1, emits nothing.
  connect(rulesView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto& row = rules_.Rows().at(static_cast<size_t>(index.row()));
    if (row.Set >= 0) emit RuleActivated(row.Set, row.Rule);
  });
  QTableView* sourcesView = MakeTable(&sources_, "lViewSources", 0, this);
  QTableView* destsView = MakeTable(&dests_, "lViewDestinations", 0, this);
  QTableView* protocolsView = MakeTable(&protocols_, "lViewProtocols", 0, this);

  auto* tools = new QToolBar(this);
  tools->setObjectName(QStringLiteral("tbStatistics"));
  tools->setIconSize(QSize(16, 16));
  QAction* png = tools->addAction(QStringLiteral("Save Charts as PNG..."));
  png->setObjectName(QStringLiteral("actSaveChartsPng"));
  connect(png, &QAction::triggered, this, &TfrmStatistics::AskChartsPng);
  QAction* csv = tools->addAction(QStringLiteral("Save Tables as CSV..."));
  csv->setObjectName(QStringLiteral("actSaveTablesCsv"));
  connect(csv, &QAction::triggered, this, &TfrmStatistics::AskTablesCsv);

  auto* rulesRow = new QSplitter(Qt::Horizontal);
  rulesRow->addWidget(rulesChartView_);
  rulesRow->addWidget(Titled(QStringLiteral("Top rules by hits"), rulesView_));
  // Starting widths of the bar chart and the rules table; the user can drag them after that.
  rulesRow->setSizes({340, 640});
  auto* addressRow = new QSplitter(Qt::Horizontal);
  addressRow->addWidget(Titled(QStringLiteral("Top sources by alerts"), sourcesView));
  addressRow->addWidget(Titled(QStringLiteral("Top destinations by alerts"), destsView));
  addressRow->addWidget(protocolView_);
  addressRow->addWidget(Titled(QStringLiteral("Protocols"), protocolsView));
  auto* rows = new QSplitter(Qt::Vertical);
  rows->addWidget(timeView_);
  rows->addWidget(rulesRow);
  rows->addWidget(addressRow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(rows);
  resize(980, 720);
}

TfrmStatistics::~TfrmStatistics() = default;

// Each call rebuilds every table and chart from the counts it is given, then hands the per-second
// series to ShowSeries.
void TfrmStatistics::ShowCounts(const TTrafficCounts& counts, const std::string& internalNetwork) {
  // Rules: the table beside the bars names them by rank.
  std::vector<TStatisticsTableModel::TRow> rows;
  const auto top = counts.TopRules(kStatisticsTop);
  QStringList ranks;
  QList<qreal> values;
  uint64_t most = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    const TRuleTally& t = top[i];
    // Besides its cells, the row carries the rule's set and position for RuleActivated, and false
    // for the flag that the address rows set when internal. Share is against all alerts: 25 hits
    // of 200 alerts read "12.5 %".
    rows.push_back({{QString::number(i + 1), FromCp1252(t.Message), FromCp1252(t.SetName),
                     Number(t.Hits), Share(t.Hits, counts.Alerts)},
                    t.Set,
                    t.Rule,
                    false});
    most = std::max(most, t.Hits);
  }
  rules_.SetRows(std::move(rows));
  // Rank 1 at the top: horizontal bars run from the bottom up.
  for (size_t i = top.size(); i-- > 0;) {
    ranks << QString::number(i + 1);
    values << static_cast<qreal>(top[i].Hits);
  }
  // All old values are removed before the new ones go in, so the bar count always matches the
  // ranks.
  hits_->remove(0, hits_->count());
  hits_->append(values);
  rankAxis_->clear();
  rankAxis_->append(ranks);
  // The scale adds 5 % above the largest count (200 hits give 210). With no rules it still spans 0
  // to 1 rather than an empty range.
  hitsAxis_->setRange(0, std::max<qreal>(1, static_cast<qreal>(most) * 1.05));

  const auto addresses = [&](const TTopAddresses& table, TStatisticsTableModel& model) {
    std::vector<TStatisticsTableModel::TRow> list;
    for (const auto& e : table.Top(kStatisticsTop)) {
      const std::string text = e.Address.Text();
      // An address of family 0 is never marked internal; when its text is empty, the row reads
      // "(no address)".
      const bool internal = e.Address.Family != 0 && AddressIsInternal(text, internalNetwork);
      // Past the table's room a count may include up to Error alerts of addresses pushed out.
      const QString alerts =
          e.Error == 0 ? Number(e.Count)
                       : Number(e.Count - e.Error) + QStringLiteral("–") + Number(e.Count);
      // An address row has no rule (-1, -1). With Count 50 and Error 8, its alerts cell reads
      // 42–50.
      list.push_back({{text.empty() ? QStringLiteral("(no address)") : QString::fromStdString(text),
                       alerts, internal ? QStringLiteral("internal") : QStringLiteral("external")},
                      -1,
                      -1,
                      internal});
    }
    model.SetRows(std::move(list));
  };
  addresses(counts.Sources, sources_);
  addresses(counts.Dests, dests_);

  // Protocols by frames; the pie takes the largest and one slice for the rest.
  std::vector<size_t> order;
  // The bound is inclusive, so the slot kNoProtocol, shown as "(none)", is counted too. Protocols
  // with no frames are skipped.
  for (size_t p = 0; p <= kNoProtocol; ++p)
    if (counts.ProtocolFrames[p]) order.push_back(p);
  // Most frames first. The sort is stable, so protocols with equal counts keep their ascending
  // numbers.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return counts.ProtocolFrames[a] > counts.ProtocolFrames[b];
  });
  std::vector<TStatisticsTableModel::TRow> protocolRows;
  pie_->clear();
  uint64_t rest = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t p = order[i];
    const QString name = p == kNoProtocol ? QStringLiteral("(none)")
                                          : FromCp1252(names_->NameOf(static_cast<int>(p)));
    protocolRows.push_back(
        {{name, Number(counts.ProtocolFrames[p]), Number(counts.ProtocolBytes[p]),
          Share(counts.ProtocolFrames[p], counts.Frames)}});
    // The first seven protocols by frames get their own slices, and the rest add up to one slice.
    // With ten protocols, the last three become "other". Only the pie labels are escaped; the
    // table shows the names as they are.
    if (static_cast<int>(i) < kPieSlices)
      pie_->append(ChartText(name), static_cast<qreal>(counts.ProtocolFrames[p]));
    else
      rest += counts.ProtocolFrames[p];
  }
  // "other" appears only when at least one protocol was left out of the slices.
  if (rest) pie_->append(QStringLiteral("other"), static_cast<qreal>(rest));
  protocols_.SetRows(std::move(protocolRows));

  ShowSeries(counts.Seconds);
}

// Bucket i covers Width seconds from First + i*Width. The chart plots rates, count / Width (100
// frames in a 5-second bucket plot as 20 per second), while the table keeps the raw counts and the
// width.
void TfrmStatistics::ShowSeries(const TSecondSeries& s) {
  QList<QPointF> frames, alerts, dropped;
  std::vector<TStatisticsTableModel::TRow> rows;
  const auto width = static_cast<double>(s.Width());
  for (size_t i = 0; i < s.Count(); ++i) {
    const int64_t second = s.First() + static_cast<int64_t>(i) * s.Width();
    const auto x = static_cast<qreal>(second) * 1000.0;
    const TSecondBucket& b = s.At(i);
    frames << QPointF(x, static_cast<double>(b.Frames) / width);
    alerts << QPointF(x, static_cast<double>(b.Alerts) / width);
    rows.push_back(
        {{QDateTime::fromSecsSinceEpoch(second).toString(Qt::ISODate), QString::number(s.Width()),
          QString::number(b.Frames), QString::number(b.Alerts), QString::number(b.Bytes)}});
  }
  seconds_.SetRows(std::move(rows));
  const int64_t first = s.Count() ? s.First() : 0;
  // last is the exclusive end of the buckets, and an empty series gives 0 for both bounds.
  const int64_t last = s.Count() ? s.First() + static_cast<int64_t>(s.Count()) * s.Width() : 0;
  // Only drops inside the buckets' span are plotted, and none at all when the series is empty.
  // Drops are already counted per second, so they are not divided by the width.
  for (const auto& [second, n] : dropped_)
    if (s.Count() && second >= first && second < last)
      dropped << QPointF(static_cast<qreal>(second) * 1000.0, static_cast<double>(n));
  framesLine_->replace(frames);
  alertsLine_->replace(alerts);
  droppedLine_->replace(dropped);
  // Both scales start from at least 1 so that an empty or all-zero chart still has a range, and
  // each gets 10 % headroom.
  qreal most = 1, mostAlerts = 1;
  for (const QPointF& p : frames) most = std::max(most, p.y());
  for (const QPointF& p : alerts) mostAlerts = std::max(mostAlerts, p.y());
  for (const QPointF& p : dropped) mostAlerts = std::max(mostAlerts, p.y());
  framesAxis_->setRange(0, most * 1.1);
  alertsAxis_->setRange(0, mostAlerts * 1.1);
  // The time axis spans at least ten seconds; an empty series shows 0 to 10 seconds after the
  // epoch.
  const int64_t end = std::max(last, first + 10);
  timeAxis_->setRange(QDateTime::fromSecsSinceEpoch(first), QDateTime::fromSecsSinceEpoch(end));
}

// A second equal to the last one kept adds to that entry. Any other second, even an earlier one,
// becomes a new entry. Beyond kDropSeconds entries, the oldest are dropped.
void TfrmStatistics::AddDropped(int64_t second, uint64_t frames) {
  if (!dropped_.empty() && dropped_.back().first == second)
    dropped_.back().second += frames;
  else
    dropped_.emplace_back(second, frames);
  while (dropped_.size() > kDropSeconds) dropped_.pop_front();
}

void TfrmStatistics::ClearDropped() {
  dropped_.clear();
}

// 0 selects frames/s and 1 alerts/s; any other value gives dropped/s.
QList<QPointF> TfrmStatistics::Points(int series) const {
  const QLineSeries* line = series == 0 ? framesLine_ : series == 1 ? alertsLine_ : droppedLine_;
  return line->points();
}

void TfrmStatistics::SaveChartsPng(const QString& path) {
  // The time chart across the top, the rules and the protocols below it, at their sizes on
  // screen (or a size of their own when the window was never shown).
  const auto grab = [](QChartView* view, QSize fallback) {
    // A hidden view, or one narrower than 100 pixels, is given the fallback size first so that the
    // grab has something to render.
    if (!view->isVisible() || view->width() < 100) view->resize(fallback);
    return view->grab().toImage();
  };
  const QImage time = grab(timeView_, QSize(900, 300));
  const QImage rules = grab(rulesChartView_, QSize(450, 300));
  const QImage protocols = grab(protocolView_, QSize(450, 300));
  // Two 450×300 charts below a 900×300 one give a 900×600 image.
  const int width = std::max(time.width(), rules.width() + protocols.width());
  QImage all(width, time.height() + std::max(rules.height(), protocols.height()),
             QImage::Format_RGB32);
  // The white fill covers the area that no chart reaches when the two rows differ in width or
  // height.
  all.fill(Qt::white);
  {
    // The painter lives only inside this block, so painting has ended before the image is encoded.
    QPainter p(&all);
    p.drawImage(0, 0, time);
    p.drawImage(0, time.height(), rules);
    p.drawImage(rules.width(), time.height(), protocols);
  }
  // The image is encoded to PNG in memory first, so an encoding failure throws before the file is
  // touched; only then do the bytes go to WriteFileAtomically in one call.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!all.save(&buffer, "PNG"))
    throw EInOutError("Cannot write", QFile::encodeName(path).toStdString(), EIO);
  WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.toStdString());
}

QStringList TfrmStatistics::SaveTablesCsv(const QString& path) {
  // "out/stats.txt" gives out/stats-rules.txt and so on; with no extension the files end in .csv.
  // completeBaseName keeps every dot but the last, so "a.b.csv" gives a.b-rules.csv.
  const QFileInfo info(path);
  const QString suffix = info.suffix().isEmpty() ? QStringLiteral("csv") : info.suffix();
  const QString base = info.dir().filePath(info.completeBaseName());
  const std::pair<const char*, const TStatisticsTableModel*> tables[] = {
      {"-rules", &rules_},         {"-sources", &sources_}, {"-destinations", &dests_},
      {"-protocols", &protocols_}, {"-seconds", &seconds_},
  };
  QStringList written;
  // The tables are written in this order. If one throws, the files already written stay, and the
  // exception reaches the caller instead of the list.
  for (const auto& [name, model] : tables) {
    const QString file = base + QLatin1String(name) + QLatin1Char('.') + suffix;
    WriteFileAtomically(QFile::encodeName(file).toStdString(), model->Csv().toStdString());
    written << file;
  }
  return written;
}

void TfrmStatistics::AskChartsPng() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Charts as PNG"),
                                                    QStringLiteral("statistics.png"),
                                                    QStringLiteral("PNG images (*.png)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  try {
    SaveChartsPng(path);
  } catch (const std::exception& e) {
    // The error text is shown whether it is UTF-8 or Windows-1252.
    ShowWarning(this, FromUtf8Or1252(e.what()));
  }
}

void TfrmStatistics::AskTablesCsv() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Tables as CSV"),
                                                    QStringLiteral("statistics.csv"),
                                                    QStringLiteral("CSV files (*.csv)"));
  // An empty path means the dialog was cancelled, and nothing is written.
  if (path.isEmpty()) return;
  try {
    SaveTablesCsv(path);
  } catch (const std::exception& e) {
    ShowWarning(this, FromUtf8Or1252(e.what()));
  }
}

}  // namespace tarn
