#include "ui/Sheet.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevants {

namespace {

// A sheet presses a button on Return only when its content named that button the default
// (setDefault before presenting); otherwise Return does nothing unless a button has the focus.
// Qt would make the first push button of any dialog its default, so a sheet whose buttons carry
// no keyboard shortcut would still press one (Cancel, Add) on Return.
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
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (named_ && named_->isVisible() && named_->isEnabled()) named_->click();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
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
  layout->addWidget(content);
  dialog->adoptButtons();
  if (onClosed)
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [onClosed = std::move(onClosed)](int) { onClosed(); });
  dialog->open();
  return dialog;
}

}  // namespace brevants
