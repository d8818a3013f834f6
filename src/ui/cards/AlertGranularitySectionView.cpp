/*
 * Lays out one timeframe as a painted header band above a grid of child tiles and keeps those
 * tiles in step with model_. Inputs come either as a whole model, which syncTiles matches to the
 * existing tiles by card key, or as alert and summary changes for single cards through
 * setTileFeeds. Both paths finish in tilesResized when a tile's height changes. heightForWidth and
 * placeTiles walk the rows with the same arithmetic and must change together, or the height given
 * to the layout no longer fits the tiles.
 */
#include "ui/cards/AlertGranularitySectionView.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "signals/Granularity.h"
#include "ui/Palette.h"
#include "ui/cards/CardSymbols.h"
#include "ui/cards/DrawList.h"

namespace brevants {

namespace {

constexpr double kVerticalPadding = 8;
constexpr double kHeaderToGrid = 12;

QFont headerFont() {
  return textFont(TextStyle::title3, QFont::Bold);
}

// Every section shows the same icon: it is drawn once per size and screen ratio.
const QPixmap& headerIcon(int size) {
  // Held by a pointer that is never deleted, because a QPixmap must not outlive the application
  // object, as a plain static would at exit.
  static auto* kept = new QPixmap;
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // The pixmap's width is in device pixels, so the logical size is scaled before comparing: size
  // 20 at ratio 1.5 expects 30. Moving to a screen setup with another ratio redraws the icon.
  if (kept->isNull() || kept->devicePixelRatio() != ratio || kept->width() != static_cast<int>(size * ratio))
    *kept = clockFillSymbol(Palette::blue(), size);
  return *kept;
}

// Every tile's height, for a pass over all of them (a tile is one of two heights).
class TileHeights {
 public:
  double operator()(const AlertCardView* tile) const {
    return heights_[AlertCardView::showsAlertLine(tile->model()) ? 1 : 0];
  }

 private:
  // Both heights are worked out once when the object is made, so a pass over many tiles only picks
  // between them.
  double heights_[2] = {AlertCardView::cardHeight(false), AlertCardView::cardHeight(true)};
};

}  // namespace

AlertCardModel AlertGranularitySectionModel::tile(const std::string& symbol) const {
  // All three maps share this key; a card without an entry in the alert or history map leaves that
  // field empty.
  const std::string key = cardKey(symbol, granularity);
  AlertCardModel m;
  if (auto it = snapshots.find(key); it != snapshots.end()) {
    m.snapshot = it->second;
  } else {
    m.snapshot = placeholderSnapshot(symbol, granularity);
  }
  if (auto it = alertsByKey.find(key); it != alertsByKey.end()) m.alert = it->second;
  if (auto it = historyByKey.find(key); it != historyByKey.end()) m.history = it->second;
  return m;
}

QString AlertGranularitySectionModel::title() const {
  const QString label =
      granularity == "1h" ? QStringLiteral("1h / 60m") : QString::fromStdString(granularity);
  return label + QStringLiteral(" timeframe");
}

int AlertGranularitySectionView::columnCount(double width) {
  const double available = width - 2 * kSidePadding;
  // n columns need n * 340 + (n - 1) * 14 points, so one spacing is added to both sides of the
  // division. Width 760 leaves 736, and 750 / 354 gives 2 columns; 718 is the narrowest width for
  // two. The minimum of 1 keeps the divisions and row loops of the callers valid.
  return std::max(1, static_cast<int>(std::floor((available + kSpacing) / (kMinColumn + kSpacing))));
}

double AlertGranularitySectionView::tileWidth(double width) {
  const int columns = columnCount(width);
  const double available = width - 2 * kSidePadding;
  const double column = (available - kSpacing * (columns - 1)) / columns;
  // Capped at 400, so a tile can be narrower than its column: at width 717 the single column is
  // 693 wide and the tile 400.
  return std::max(1.0, std::min(kMaxColumn, column));
}

AlertGranularitySectionView::AlertGranularitySectionView(
    AlertGranularitySectionModel model, std::function<void(const AlertCardSelection&)> onOpen,
    QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onOpen_(std::move(onOpen)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  syncTiles();
}

void AlertGranularitySectionView::setModel(AlertGranularitySectionModel model) {
  if (model == model_) return;
  // Compared before the move below, which overwrites the old symbols and granularity.
  const bool layoutChanged = model.symbols != model_.symbols || model.granularity != model_.granularity;
  model_ = std::move(model);
  syncTiles();
  if (layoutChanged) {
    // A tile made or moved now (a symbol added to the watchlist) takes its place in the Tab order.
    placeTabStopsAsDrawn(this);
    // The header is painted by the section itself and its title comes from the granularity, so it
    // needs its own repaint.
    update();
  }
}

std::vector<QWidget*> AlertGranularitySectionView::childrenAsDrawn() const {
  std::vector<QWidget*> out;
  out.reserve(tiles_.size());
  for (const auto& [key, view] : tiles_) out.push_back(view);
  return out;
}

AlertCardView* AlertGranularitySectionView::tile(const std::string& cardKey) const {
  for (const auto& [key, view] : tiles_)
    if (key == cardKey) return view;
  return nullptr;
}

// Reuses the tile of each card key that stays, creates tiles for new keys and deletes the rest,
// building the new list in the order of the model's symbols.
void AlertGranularitySectionView::syncTiles() {
  std::map<std::string, AlertCardView*> existing(tiles_.begin(), tiles_.end());
  std::vector<std::pair<std::string, AlertCardView*>> next;
  next.reserve(model_.symbols.size());
  bool heightsChanged = tiles_.size() != model_.symbols.size();
  for (const std::string& symbol : model_.symbols) {
    const std::string key = cardKey(symbol, model_.granularity);
    AlertCardModel tileModel = model_.tile(symbol);
    // Read before tileModel is moved into the view. The callback keeps its own copy of the
    // selection, so it doesn't depend on model_ staying the same.
    const AlertCardSelection selection{tileModel.snapshot.symbol, model_.granularity};
    auto open = [this, selection] {
      if (onOpen_) onOpen_(selection);
    };
    if (auto it = existing.find(key); it != existing.end()) {
      AlertCardView* view = it->second;
      // Whatever is still in the map after the loop belongs to no current symbol and is deleted.
      existing.erase(it);
      const double before = AlertCardView::cardHeight(view->model());
      view->setModel(std::move(tileModel));
      // Set again for reused tiles too, since the selection takes its symbol from the snapshot,
      // which may have replaced a placeholder.
      view->setOnOpen(open);
      heightsChanged = heightsChanged || before != AlertCardView::cardHeight(view->model());
      next.emplace_back(key, view);
    } else {
      auto* view = new AlertCardView(std::move(tileModel), open, this);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      view->show();
      next.emplace_back(key, view);
      heightsChanged = true;
    }
  }
  for (auto& [key, view] : existing) delete view;
  tiles_ = std::move(next);
  if (heightsChanged) tilesResized();
}

int AlertGranularitySectionView::setTileFeeds(const std::vector<TileFeed>& feeds) {
  bool heightsChanged = false;
  int refreshed = 0;
  for (const TileFeed& feed : feeds) {
    if (feed.setsAlert) {
      if (feed.alert)
        model_.alertsByKey.insert_or_assign(feed.cardKey, *feed.alert);
      else
        model_.alertsByKey.erase(feed.cardKey);
    }
    // model_ is updated even when no tile has this key, so a later setModel compares against the
    // current feed.
    if (feed.history)
      model_.historyByKey.insert_or_assign(feed.cardKey, *feed.history);
    else
      model_.historyByKey.erase(feed.cardKey);
    AlertCardView* view = tile(feed.cardKey);
    // With setsAlert false only the stored summary changes; the tile keeps its model and isn't
    // counted.
    if (!view || !feed.setsAlert || view->model().sameFeed(feed.alert, feed.history)) continue;
    // Starts from the tile's own model so that its snapshot is kept.
    AlertCardModel changed = view->model();
    changed.alert = feed.alert;
    changed.history = feed.history;
    const bool before = AlertCardView::showsAlertLine(view->model());
    view->setModel(std::move(changed));
    heightsChanged = heightsChanged || before != AlertCardView::showsAlertLine(view->model());
    ++refreshed;
  }
  if (heightsChanged) tilesResized();
  return refreshed;
}

void AlertGranularitySectionView::tilesResized() {
  // Asks the parent layout for a new height. The tiles are also placed at once, because no resize
  // event comes if the section's size stays the same.
  updateGeometry();
  placeTiles();
}

double AlertGranularitySectionView::headerHeight() const {
  static FontMeasure height([] { return std::ceil(QFontMetricsF(headerFont()).height() + 20); });
  return height();
}

int AlertGranularitySectionView::heightForWidth(int width) const {
  double h = kVerticalPadding + headerHeight() + kHeaderToGrid;
  const int columns = columnCount(width);
  const TileHeights heightOf;
  // Three tiles in two columns make rows starting at 0 and 2; the loop stops at 4. Without tiles,
  // only the header and paddings count.
  for (size_t row = 0; row * columns < tiles_.size(); ++row) {
    double rowHeight = 0;
    for (size_t i = row * columns; i < std::min(tiles_.size(), (row + 1) * columns); ++i)
      rowHeight = std::max(rowHeight, heightOf(tiles_[i].second));
    h += rowHeight + (row > 0 ? kSpacing : 0);
  }
  return static_cast<int>(std::ceil(h + kVerticalPadding));
}

QSize AlertGranularitySectionView::sizeHint() const {
  const int w = std::max(width(), 760);
  return QSize(w, heightForWidth(w));
}

void AlertGranularitySectionView::resizeEvent(QResizeEvent*) {
  placeTiles();
}

void AlertGranularitySectionView::placeTiles() {
  const double w = width();
  const int columns = columnCount(w);
  const double available = w - 2 * kSidePadding;
  const double column = (available - kSpacing * (columns - 1)) / columns;
  const double tile = tileWidth(w);
  const TileHeights heightOf;
  double y = kVerticalPadding + headerHeight() + kHeaderToGrid;
  const int m = AlertCardView::kGlowMargin;
  for (size_t row = 0; row * columns < tiles_.size(); ++row) {
    const size_t end = std::min(tiles_.size(), (row + 1) * columns);
    double rowHeight = 0;
    for (size_t i = row * columns; i < end; ++i) rowHeight = std::max(rowHeight, heightOf(tiles_[i].second));
    for (size_t i = row * columns; i < end; ++i) {
      AlertCardView* view = tiles_[i].second;
      const double h = heightOf(view);
      // A tile narrower than its column is centred in it: at width 717, x is 12 + (693 - 400) / 2
      // = 158.5.
      const double x = kSidePadding + (i - row * columns) * (column + kSpacing) + (column - tile) / 2;
      const double top = y + (rowHeight - h) / 2;
      // The widget extends past the card by the glow margin on each side. Two margins of 6 fit in
      // the spacing of 14, so neighbouring tiles don't overlap.
      view->setGeometry(QRect(static_cast<int>(std::lround(x)) - m, static_cast<int>(std::lround(top)) - m,
                              static_cast<int>(std::lround(tile)) + 2 * m,
                              static_cast<int>(std::lround(h)) + 2 * m));
    }
    y += rowHeight + kSpacing;
  }
}

void AlertGranularitySectionView::paintEvent(QPaintEvent* event) {
  const QRectF header(0, kVerticalPadding, width(), headerHeight());
  // The section paints only its header; the strip a scroll step exposes is mostly tiles.
  if (!event->region().intersects(header.toAlignedRect())) return;
  QPainter painter(this);
  QColor band = Palette::blue();
  band.setAlphaF(0.14f);
  painter.fillRect(header, band);
  painter.fillRect(QRectF(header.left(), header.top(), 5, header.height()), Palette::blue());
  const QFont font = headerFont();
  const QFontMetricsF metrics(font);
  // The icon follows the font: a line height of 24 gives 20, and the title then starts at 19 + 20
  // + 8 = 47.
  const int icon = static_cast<int>(metrics.height() * 0.85);
  const QPixmap& clock = headerIcon(icon);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QPointF(19, header.center().y() - icon / 2.0), clock);
  painter.setFont(font);
  painter.setPen(Palette::blue());
  painter.drawText(QRectF(19 + icon + 8, header.top(), width(), header.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, model_.title());
}

}  // namespace brevants
