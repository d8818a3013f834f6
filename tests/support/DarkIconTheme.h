/*
 * Writes a throwaway icon theme of plain light rounded squares into a temporary directory and
 * points Qt's icon lookup at it until the object is destroyed. The constructor lays out the files
 * first and switches Qt over last; the destructor puts back the settings it saved. inkIn is the
 * measuring half: given a drawn image and a colour such as light(), it splits the visible pixels
 * into matching and other, which shows whether a symbol took on the theme's colour.
 */
#pragma once

// A dark desktop's icon theme, as Adwaita-dark or Breeze Dark hands icons to Qt: light icons made
// for dark panels, under the usual freedesktop names. What the application's symbols must not
// take on. Installed for the object's life.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <utility>

namespace brevants::testing {

class ScopedDarkIconTheme {
 public:
  static constexpr const char* kName = "BrevantsDarkIcons";

  // The old name and paths are read before the body changes them. Qt keeps these settings for the
  // whole process, so nested objects must go in reverse order of creation to restore the right
  // values.
  ScopedDarkIconTheme() : previousName_(QIcon::themeName()), previousPaths_(QIcon::themeSearchPaths()) {
    const QDir root(dir_.path());
    const QString theme = QString::fromLatin1(kName);
    root.mkpath(theme);
    const int sizes[] = {16, 22, 24, 32, 48};
    QString index =
        QStringLiteral("[Icon Theme]\nName=%1\nComment=Light icons for dark panels\nDirectories=").arg(theme);
    // For 16 and 22 this adds "16x16/actions,22x22/actions,", as arg() fills both marks. A folder
    // listed here also needs its own section, written in the loop below.
    for (int size : sizes) index += QStringLiteral("%1x%1/actions,").arg(size);
    index += QStringLiteral("\n");
    for (int size : sizes) {
      index += QStringLiteral("\n[%1x%1/actions]\nSize=%1\nType=Fixed\n").arg(size);
      const QString folder = QStringLiteral("%1/%2x%2/actions").arg(theme).arg(size);
      root.mkpath(folder);
      // 27 names at five sizes make 135 files; a name absent from kIconNames gets no light icon.
      for (const char* name : kIconNames) lightIcon(size).save(root.filePath(folder + "/" + name + ".png"));
    }
    QFile file(root.filePath(theme + "/index.theme"));
    if (file.open(QIODevice::WriteOnly)) file.write(index.toUtf8());
    file.close();
    // The temporary directory goes first so that it is searched ahead of the paths already in use.
    QIcon::setThemeSearchPaths(QStringList{dir_.path()} + previousPaths_);
    QIcon::setThemeName(theme);
  }
  // dir_ deletes its files only after this body has run, when Qt no longer points at them.
  ~ScopedDarkIconTheme() {
    QIcon::setThemeName(previousName_);
    QIcon::setThemeSearchPaths(previousPaths_);
  }
  ScopedDarkIconTheme(const ScopedDarkIconTheme&) = delete;
  ScopedDarkIconTheme& operator=(const ScopedDarkIconTheme&) = delete;

  // The light colour every icon of the theme is drawn in.
  static QColor light() { return QColor(238, 238, 236); }

 private:
  // The freedesktop names a symbol could be looked up by.
  static constexpr const char* kIconNames[] = {"view-list-symbolic",
                                               "view-list-details",
                                               "audio-volume-high",
                                               "audio-volume-muted",
                                               "phone",
                                               "emblem-ok",
                                               "dialog-password",
                                               "preferences-system",
                                               "text-x-generic",
                                               "window-close",
                                               "security-medium",
                                               "dialog-warning",
                                               "list-add",
                                               "list-remove",
                                               "edit-delete",
                                               "go-up",
                                               "go-down",
                                               "office-chart-line",
                                               "appointment-soon",
                                               "notification",
                                               "edit-copy",
                                               "insert-link",
                                               "mail-send",
                                               "view-barcode-qr",
                                               "dialog-information",
                                               "help-contents",
                                               "changes-prevent"};
  static QImage lightIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(light());
    // At size 16 this is a 14 by 14 square with corner radius 3.2 inside a one-pixel clear border.
    painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
    return image;
  }

  QTemporaryDir dir_;
  QString previousName_;
  QStringList previousPaths_;
};

// The pixels a symbol drew (opaque enough to judge their colour): how many are in `colour`, and
// how many are not.
inline std::pair<int, int> inkIn(const QImage& image, const QColor& colour, int tolerance = 16) {
  int matching = 0, other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Faint pixels, such as antialiased edges, count on neither side, so the totals may not add
      // up to the image's area.
      if (c.alpha() < 96) continue;
      // The channels are compared one by one: at tolerance 16, (235, 235, 235) matches light()
      // with differences of 3, 3 and 1.
      const bool same = std::abs(c.red() - colour.red()) <= tolerance &&
                        std::abs(c.green() - colour.green()) <= tolerance &&
                        std::abs(c.blue() - colour.blue()) <= tolerance;
      ++(same ? matching : other);
    }
  return {matching, other};
}

}  // namespace brevants::testing
