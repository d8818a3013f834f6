#pragma once

#include <QLabel>

namespace brevants {

// A one-line plain-text label that gives way to its neighbours: when it is narrower than its
// text it ends the text with "…" and shows the whole text in its tooltip.
class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  // The whole text; text() returns it too.
  void setFullText(const QString& text);
  // The text as painted at the current width.
  QString shownText() const;
  bool isElided() const { return shownText() != text(); }

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateToolTip();
};

}  // namespace brevants
