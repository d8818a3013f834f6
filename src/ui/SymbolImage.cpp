#include "ui/SymbolImage.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace brevants {

namespace {

struct Mapping {
  const char* themeIcon;
  const char* glyph;
};

const std::map<QString, Mapping>& table() {
  static const auto* t = new std::map<QString, Mapping>{
      {"list.bullet", {"view-list-symbolic", "☰"}},
      {"speaker.wave.2.fill", {"audio-volume-high", "🔊"}},
      {"speaker.slash", {"audio-volume-muted", "🔇"}},
      {"iphone", {"phone", "📱"}},
      {"iphone.radiowaves.left.and.right", {"phone", "📳"}},
      {"checkmark.seal.fill", {"emblem-ok", "✔"}},
      {"key.fill", {"dialog-password", "🔑"}},
      {"gearshape", {"preferences-system", "⚙"}},
      {"doc.text", {"text-x-generic", "📄"}},
      {"xmark.circle.fill", {"window-close", "✖"}},
      {"exclamationmark.shield", {"security-medium", "⚠"}},
      {"exclamationmark.triangle.fill", {"dialog-warning", "⚠"}},
      {"plus", {"list-add", "+"}},
      {"minus.circle.fill", {"list-remove", "⊖"}},
      {"trash", {"edit-delete", "🗑"}},
      {"arrow.up.right", {"go-up", "↗"}},
      {"arrow.down.right", {"go-down", "↘"}},
      {"chart.line.uptrend.xyaxis", {"office-chart-line", "📈"}},
      {"clock", {"appointment-soon", "🕒"}},
      {"bell.fill", {"notification", "🔔"}},
      {"doc.on.doc", {"edit-copy", "⧉"}},
      {"link", {"insert-link", "🔗"}},
      {"paperplane.fill", {"mail-send", "✈"}},
      {"qrcode", {"view-barcode-qr", "▦"}},
      {"info.circle", {"dialog-information", "ⓘ"}},
      {"checkmark.circle.fill", {"emblem-ok", "✔"}},
      {"circle", {"", "○"}},
      {"book", {"help-contents", "📖"}},
      {"lock.fill", {"changes-prevent", "🔒"}},
      {"list.bullet.rectangle", {"view-list-details", "☰"}},
  };
  return *t;
}

}  // namespace

QString symbolGlyph(const QString& name) {
  auto it = table().find(name);
  return it == table().end() ? QString() : QString::fromUtf8(it->second.glyph);
}

QIcon symbolImage(const QString& name, const QColor& color, int size) {
  auto it = table().find(name);
  if (it != table().end() && *it->second.themeIcon && QIcon::hasThemeIcon(it->second.themeIcon))
    return QIcon::fromTheme(it->second.themeIcon);
  const QString glyph = symbolGlyph(name);
  if (glyph.isEmpty()) return {};
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f;
  f.setPixelSize(int(size * 0.85));
  p.setFont(f);
  p.setPen(color);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

}  // namespace brevants
