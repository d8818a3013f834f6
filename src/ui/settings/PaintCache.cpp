#include "ui/settings/PaintCache.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <array>
#include <cmath>

#include "ui/SwitchToggle.h"
#include "ui/WrappedLabel.h"

namespace brevants {

namespace {

const QString kName = QStringLiteral("brevantsPaintCache");
const QString kRefresherName = QStringLiteral("brevantsPictureRefresher");

// Everything a control's paint reads that can change without an event reaching the control.
// Fonts, style sheets, properties, focus and hover arrive as events and simply drop the picture.
struct Look {
  QSize size;
  qreal pixelRatio = 0;
  qint64 palette = 0;
  qint64 icon = 0;
  QString text;
  std::array<int, 12> state{};

  bool operator==(const Look&) const = default;
};

Look lookOf(const QWidget* w) {
  Look look;
  look.size = w->size();
  look.pixelRatio = w->devicePixelRatioF();
  look.palette = w->palette().cacheKey();
  size_t n = 0;
  auto add = [&](int v) { look.state[n++] = v; };
  add(w->isEnabled());
  add(w->hasFocus());
  add(w->isActiveWindow());
  add(w->layoutDirection());
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    look.text = b->text();
    look.icon = b->icon().cacheKey();
    add(b->isChecked());
    add(b->isDown());
    add(b->iconSize().width() << 16 | b->iconSize().height());
    if (auto* p = qobject_cast<const QPushButton*>(w)) {
      add(p->isDefault() | p->autoDefault() << 1 | p->isFlat() << 2 | (p->menu() != nullptr) << 3);
    } else if (auto* t = qobject_cast<const QToolButton*>(w)) {
      add(t->arrowType() | t->popupMode() << 4 | t->toolButtonStyle() << 8 | t->autoRaise() << 12 |
          (t->menu() != nullptr) << 13);
    } else if (auto* c = qobject_cast<const QCheckBox*>(w)) {
      add(c->checkState());
    }
  } else if (auto* l = qobject_cast<const QLabel*>(w)) {
    look.text = l->text();
    add(int(l->alignment()));
    add(l->margin());
    add(l->indent());
    add(l->wordWrap() | l->textFormat() << 1);
    add(l->frameStyle());
    add(l->lineWidth());
  } else if (auto* s = qobject_cast<const QScrollBar*>(w)) {
    add(s->value());
    add(s->sliderPosition());
    add(s->minimum());
    add(s->maximum());
    add(s->pageStep());
    add(s->orientation() | s->isSliderDown() << 2 | s->invertedAppearance() << 3);
  }
  return look;
}

// The controls whose whole look `lookOf` captures: Qt's own plain controls and the few of ours
// that paint nothing beyond them. A control with children, a background of its own or a graphics
// effect paints more than itself and is left alone.
bool paintsOnlyItsLook(const QWidget* w) {
  const QMetaObject* type = w->metaObject();
  const bool known = type == &QLabel::staticMetaObject || type == &QPushButton::staticMetaObject ||
                     type == &QToolButton::staticMetaObject || type == &QCheckBox::staticMetaObject ||
                     type == &QScrollBar::staticMetaObject || type == &SwitchToggle::staticMetaObject ||
                     dynamic_cast<const WrappedLabel*>(w) != nullptr;
  if (!known || w->testAttribute(Qt::WA_StyledBackground) || w->autoFillBackground() || w->graphicsEffect())
    return false;
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) return false;
    if (!l->pixmap().isNull() || l->movie() || l->textFormat() == Qt::RichText) return false;
  }
  for (const QObject* child : w->children())
    if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isWindow()) return false;
  return true;
}

// A control's kept picture. It is made while the control's parent paints, just before the
// control's own turn: Qt cannot render a widget from inside its own paint event.
class PaintCache final : public QObject {
 public:
  explicit PaintCache(QWidget* control) : QObject(control), control_(control) {
    setObjectName(kName);
    control->installEventFilter(this);
  }

  // Makes the picture again where the look has changed.
  void refresh() {
    if (!paintsFromPicture()) return;
    Look look = lookOf(control_);
    if (!picture_.isNull() && look == look_) return;
    const qreal ratio = control_->devicePixelRatioF();
    QPixmap picture(
        QSize(int(std::ceil(control_->width() * ratio)), int(std::ceil(control_->height() * ratio))));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    rendering_ = true;
    {
      // Through a painter of its own: a window rendered through a painter (a screenshot) would
      // otherwise take the control's paint for itself.
      QPainter painter(&picture);
      control_->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    rendering_ = false;
    picture_ = std::move(picture);
    look_ = std::move(look);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint:
        return !rendering_ && paint();
      // Events that change nothing a control shows, or whose change its look records.
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
      case QEvent::Timer:
      case QEvent::MetaCall:
      case QEvent::ChildAdded:
      case QEvent::ChildPolished:
      case QEvent::ChildRemoved:
      case QEvent::LayoutRequest:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
      case QEvent::ToolTip:
      case QEvent::HoverMove:
      case QEvent::MouseMove:
        break;
      default:
        picture_ = QPixmap();
        break;
    }
    return false;
  }

 private:
  // A control under the pointer or holding the mouse shows hover and press states of its parts
  // that its look does not record; a background of its own (a style sheet set since) is painted
  // before the paint event and must not be laid over itself.
  bool paintsFromPicture() const {
    return !control_->underMouse() && QWidget::mouseGrabber() != control_ && !control_->size().isEmpty() &&
           !control_->testAttribute(Qt::WA_StyledBackground) && !control_->autoFillBackground();
  }

  // Paints the kept picture while it shows the current look; false lets the control paint itself.
  bool paint() {
    if (picture_.isNull() || !paintsFromPicture() || lookOf(control_) != look_) {
      picture_ = QPixmap();
      return false;
    }
    QPainter painter(control_);
    painter.drawPixmap(0, 0, picture_);
    return true;
  }

  QWidget* control_;
  QPixmap picture_;
  Look look_;
  bool rendering_ = false;
};

PaintCache* cacheOf(const QWidget* w) {
  return static_cast<PaintCache*>(w->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
}

// On a parent of kept controls: brings their pictures up to date as the parent paints, before
// they paint.
class PictureRefresher final : public QObject {
 public:
  explicit PictureRefresher(QWidget* parent) : QObject(parent) {
    setObjectName(kRefresherName);
    parent->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const QRegion& region = static_cast<QPaintEvent*>(event)->region();
    for (QObject* child : watched->children()) {
      if (!child->isWidgetType()) continue;
      auto* w = static_cast<QWidget*>(child);
      if (w->isVisible() && region.intersects(w->geometry()))
        if (PaintCache* cache = cacheOf(w)) cache->refresh();
    }
    return false;
  }
};

}  // namespace

void cachePainting(QWidget* root) {
  auto adopt = [](QWidget* w) {
    if (!paintsOnlyItsLook(w) || cacheOf(w)) return;
    new PaintCache(w);
    if (QWidget* parent = w->parentWidget();
        parent && !parent->findChild<QObject*>(kRefresherName, Qt::FindDirectChildrenOnly))
      new PictureRefresher(parent);
  };
  adopt(root);
  for (QWidget* w : root->findChildren<QWidget*>()) adopt(w);
}

}  // namespace brevants
