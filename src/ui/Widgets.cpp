/*
 * Builds plain labels, dividers and styled buttons, and shows content as a modal sheet. Texts
 * appear literally: labels are set to plain text, button texts get their ampersands doubled, and
 * tooltips that look like markup are escaped. presentSheet moves the content into the dialog
 * before the dialog looks through its buttons, because that search covers only the dialog's own
 * children.
 */
#include "ui/Widgets.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/SymbolImage.h"

namespace brevants {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(font);
  setTextColor(l, color);
  return l;
}

QVBoxLayout* makeWindowColumn(QWidget* view) {
  // A plain child widget does not paint its Window colour by itself, so without this the palette
  // change below would not show.
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, Palette::windowBackground());
  view->setPalette(pal);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

// Sets three roles because Qt widgets read different ones: labels use WindowText, text fields Text
// and buttons ButtonText.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  widget->setPalette(p);
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QString("color: %1;").arg(cssColor(QColor(0, 0, 0), 0.12)));
  return line;
}

QString plainToolTip(const QString& text) {
  // Qt draws such a text as plain, so escaping it would make the entities themselves visible.
  if (!Qt::mightBeRichText(text)) return text;
  // Rich text would otherwise collapse line breaks and runs of spaces; pre-wrap keeps them and
  // still lets long lines wrap.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString literalButtonText(const QString& text) {
  QString out = text;
  // "P&L" becomes "P&&L", which a button draws as "P&L".
  out.replace("&", "&&");
  return out;
}

QString prominentStyleSheet(const QColor& tint) {
  return QString(
             "QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
             " padding: 5px 14px; font-weight: 600; }"
             "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.85); }"
             "QPushButton:pressed { background: %3; }")
      .arg(cssColor(tint), cssColor(tint, 0.4), tint.darker(120).name());
}

QPushButton* makeProminentButton(const QString& text, const QColor& tint, QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  b->setMinimumHeight(28);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(prominentStyleSheet(tint));
  return b;
}

QString displayPath(const std::string& path) {
  QString text = QString::fromStdString(path);
  const QString home = QDir::homePath();
  // The slash is part of the match so that only whole folder names count: with the home "/home/u",
  // "/home/u/data" becomes "~/data" while "/home/u2/data" stays as it is.
  if (!home.isEmpty() && home != "/" && text.startsWith(home + "/")) text = "~" + text.mid(home.size());
  return text;
}

QPushButton* makeBorderedButton(const QString& text, const QString& symbol, const QColor& tint,
                                QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  // An invalid tint, the default, means untinted: near-black text on white, with black in place of
  // the tint for the checked and pressed fill.
  const QColor fg = tint.isValid() ? tint : QColor(30, 30, 30);
  if (!symbol.isEmpty()) b->setIcon(symbolImage(symbol, fg));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(
      QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
              " padding: 4px 10px; }"
              "QPushButton:checked { background: %4; }"
              "QPushButton:disabled { color: rgba(0,0,0,0.3); }"
              "QPushButton:pressed { background: %4; }")
          .arg(tint.isValid() ? cssColor(tint, 0.12) : QString("white"), cssColor(fg),
               cssColor(QColor(0, 0, 0), 0.15), cssColor(tint.isValid() ? tint : QColor(0, 0, 0), 0.2)));
  return b;
}

QPushButton* makeLinkButton(const QString& text, const QFont& font, QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  b->setFlat(true);
  b->setFont(font);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                       .arg(Palette::blue().name()));
  return b;
}

}  // namespace brevants

namespace brevants {

namespace {

// A sheet presses a button on Return only when its content named that button the default
// (setDefault before presenting); otherwise Return does nothing unless a button has the focus.
// Qt would make the first push button of any dialog its default, so a sheet whose buttons carry
// no keyboard shortcut would still press one (Cancel, Add) on Return.
class SheetDialog final : public QDialog {
 public:
  explicit SheetDialog(QWidget* parent) : QDialog(parent) {}

  // Must run once the content is inside the dialog. If no button was made default, named_ stays
  // null and Return is swallowed by keyPressEvent; if several were, the last one found wins.
  void adoptButtons() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isDefault()) {
        named_ = button;
        // Registers the button with this dialog, which did not exist when it was made default.
        button->setDefault(false);
        button->setDefault(true);
      } else {
        // QDialog picks its default from the auto-default buttons when it is shown; this takes the
        // button out of that choice.
        button->setAutoDefault(false);
      }
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so it is masked out; with another modifier, such
    // as Shift, the key goes on to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (named_ && named_->isVisible() && named_->isEnabled()) named_->click();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
  // Becomes null if the content deletes the button while the sheet is open, which keyPressEvent
  // checks before clicking.
  QPointer<QPushButton> named_;
};

}  // namespace

QDialog* presentSheet(QWidget* presenter, QWidget* content, const QString& objectName,
                      std::function<void()> onClosed) {
  auto* dialog = new SheetDialog(presenter->window());
  dialog->setObjectName(objectName);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(dialog);
  // The dialog now owns the content, so closing the sheet deletes both.
  layout->addWidget(content);
  dialog->adoptButtons();
  // Calling an empty std::function throws, so nothing is connected without a callback.
  if (onClosed)
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [onClosed = std::move(onClosed)](int) { onClosed(); });
  // open() returns at once, so the caller gets the dialog while it is showing; the pointer must
  // not be used after the sheet has closed.
  dialog->open();
  return dialog;
}

}  // namespace brevants
