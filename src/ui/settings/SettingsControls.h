#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevants {

// The colours of the sheet follow the window's palette, so a dark desktop theme reads well.
QColor primaryColor(const QWidget* widget, double opacity = 1.0);
QColor secondaryColor(const QWidget* widget);
QColor accentColor(const QWidget* widget);
// The glyph that stands for one of the sheet's symbol names.
QString settingsSymbolGlyph(const QString& name);

// A titled card that holds one section of the Trading tab.
class SectionCard : public QFrame {
  Q_OBJECT
 public:
  SectionCard(const QString& title, const QString& symbol, QWidget* parent = nullptr);
  QVBoxLayout* rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* rows_;
};

// A rounded box filled with the primary colour at a low opacity.
class TintedBox : public QFrame {
  Q_OBJECT
 public:
  TintedBox(double opacity, int radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double opacity_;
  int radius_;
};

// A label with a − / + pair that moves a value by one step.
class StepperRow : public QWidget {
  Q_OBJECT
 public:
  StepperRow(std::function<void(bool up)> onStep, QWidget* parent = nullptr);
  void setLabel(const QString& text);
  void setLimits(bool canDecrement, bool canIncrement, bool enabled);
  QLabel* label() const { return label_; }
  QToolButton* decrementButton() const { return minus_; }
  QToolButton* incrementButton() const { return plus_; }

 private:
  QLabel* label_;
  QToolButton* minus_;
  QToolButton* plus_;
};

// A row of exclusive segments. Every segment is a Tab stop that Space or Return chooses, and Left
// and Right choose the neighbouring segment.
class SegmentedPicker : public QWidget {
  Q_OBJECT
 public:
  SegmentedPicker(const QStringList& segments, std::function<void(int)> onSelect, QWidget* parent = nullptr);
  // Programmatic: no callback. -1 selects no segment.
  void setSelected(int index);
  int selected() const;
  QPushButton* segment(int index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose(int index);

  std::vector<QPushButton*> segments_;
  std::function<void(int)> onSelect_;
};

// A selectable option: symbol, title (with an optional beta badge) and subtitle.
class OptionCard : public QAbstractButton {
  Q_OBJECT
 public:
  OptionCard(const QString& symbol, const QString& title, const QString& subtitle, bool betaBadge,
             QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool selected_ = false;
};

// A disclosure triangle with a title that shows or hides its content.
class DisclosureGroup : public QWidget {
  Q_OBJECT
 public:
  DisclosureGroup(const QString& title, std::function<void(bool)> onToggle, QWidget* parent = nullptr);
  QVBoxLayout* content() const { return contentLayout_; }
  QToolButton* header() const { return header_; }
  // Programmatic: no callback.
  void setExpanded(bool expanded);
  bool isExpanded() const;

 private:
  QToolButton* header_;
  QWidget* body_;
  QVBoxLayout* contentLayout_;
  std::function<void(bool)> onToggle_;
};

}  // namespace brevants
