#include "ui/Sheet.h"

#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/Buttons.h"

namespace brevants {

namespace {

// Return presses the focused button; elsewhere it presses the button the content named the
// default (setDefault before presenting), and does nothing when it named none. Qt would make the
// first push button of any dialog its default, so a sheet whose buttons carry no keyboard
// shortcut would still press one (Cancel, Add) on Return.
class SheetDialog final : public QDialog {
 public:
  explicit SheetDialog(QWidget* parent) : QDialog(parent) {}

  void adoptButtons() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isDefault()) {
        named_ = button;
        // Registers the button with this dialog, which did not exist when it was made default.
        button->setDefault(false);
        button->setDefault(true);
      } else {
        button->setAutoDefault(false);
      }
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (isReturnKey(event)) {
      if (!pressFocusedButton(this) && named_ && named_->isVisible() && named_->isEnabled()) named_->click();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
  QPointer<QPushButton> named_;
};

// The size a content asks for: its fixed size, or its size hint within its limits.
QSize preferredSize(const QWidget* content) {
  if (content->minimumSize() == content->maximumSize()) return content->minimumSize();
  return content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
}

// A content with a scroll area of its own scrolls its body there.
bool scrollsItsBody(const QWidget* content) {
  return content->findChild<QAbstractScrollArea*>() != nullptr;
}

// The size of a sheet whose whole content scrolls in `scroll`: the content's own size where the
// window allows it, and where the content scrolls one way, room for that scroll bar the other way,
// so a content that only lacks height never scrolls sideways too.
QSize scrolledSheetSize(const QWidget* window, const QWidget* content, const QScrollArea* scroll) {
  QSize preferred = preferredSize(content);
  // A wrapped text asks for its height at the width it is given.
  if (content->hasHeightForWidth())
    preferred.setHeight(std::max(preferred.height(), content->heightForWidth(preferred.width())));
  const QSize room = sheetSizeOver(window, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  QSize size = sheetSizeOver(window, preferred);
  const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  if (size.height() < preferred.height()) size.setWidth(std::min(preferred.width() + bar, room.width()));
  if (size.width() < preferred.width()) size.setHeight(std::min(preferred.height() + bar, room.height()));
  return size;
}

// A content may grow while it is shown (a message under its fields): the sheet grows with it as
// far as the window allows, so its buttons stay in view instead of scrolling away below.
class FitSheetToContent final : public QObject {
 public:
  FitSheetToContent(QDialog* sheet, QWidget* window, QScrollArea* scroll)
      : QObject(sheet), sheet_(sheet), window_(window), scroll_(scroll) {
    scroll->widget()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // The content's layout is measured again when this request reaches it: the fit waits for that.
    if (event->type() == QEvent::LayoutRequest && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void fit() {
    queued_ = false;
    if (!window_) return;
    const QSize size = scrolledSheetSize(window_, scroll_->widget(), scroll_);
    const QSize before = sheet_->size();
    if (size == before) return;
    // It grows about its centre, as it was placed over the window, so it stays inside the window.
    sheet_->setGeometry(QRect(sheet_->geometry().topLeft() - QPoint((size.width() - before.width()) / 2,
                                                                    (size.height() - before.height()) / 2),
                              size));
  }

  QDialog* sheet_;
  QPointer<QWidget> window_;
  QScrollArea* scroll_;
  bool queued_ = false;
};

}  // namespace

QSize sheetSizeOver(const QWidget* window, QSize preferred) {
  // A sheet never reaches past its window's edges, and leaves a margin inside them.
  return preferred.boundedTo((window->size() - QSize(kSheetInset, kSheetInset)).expandedTo(QSize(1, 1)));
}

QDialog* presentSheet(QWidget* presenter, QWidget* content, const QString& objectName,
                      std::function<void()> onClosed) {
  QWidget* window = presenter->window();
  auto* dialog = new SheetDialog(window);
  dialog->setObjectName(objectName);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  QSize size = sheetSizeOver(window, preferredSize(content));
  if (scrollsItsBody(content)) {
    // Its title and buttons stay in view: the sheet takes what the window allows and only the
    // content's own body scrolls, never the whole content again around it.
    content->setMinimumSize(
        content->minimumSize().boundedTo(sheetSizeOver(window, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))));
    layout->addWidget(content);
  } else {
    // A content without a scrolling body scrolls inside the sheet where the window is smaller
    // than its least size.
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName("sheetScroll");
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control, never to the frame
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    size = scrolledSheetSize(window, content, scroll);
    new FitSheetToContent(dialog, window, scroll);
  }
  dialog->adoptButtons();
  // The content's least size holds as far as the window allows.
  dialog->setMinimumSize(sheetSizeOver(window, content->minimumSize()));
  dialog->resize(size);
  if (onClosed)
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [onClosed = std::move(onClosed)](int) { onClosed(); });
  dialog->open();
  return dialog;
}

}  // namespace brevants
