#include "ui/WindowStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

namespace lis::ui {

namespace {

// SimSun under one of its names, else the first installed family that writes
// Simplified Chinese. A name that is not installed is not listed: the font
// matching would take a Latin font for it and mix two looks in one line.
QStringList DesignFamilies() {
  static const QStringList families = [] {
    const QStringList names{QStringLiteral("SimSun"), QStringLiteral("宋体"),
                            QStringLiteral("NSimSun")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : names)
      if (installed.contains(name, Qt::CaseInsensitive)) return names;
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) return QStringList{chinese.front()};
    return names;
  }();
  return families;
}

}  // namespace

QFont DesignFont(int pixelSize) {
  QFont font;
  font.setFamilies(DesignFamilies());
  font.setPixelSize(pixelSize);
  return font;
}

QLabel* WarningLine(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = DesignFont(14);
  font.setBold(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(palette);
  return label;
}

QPushButton* PlainButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace lis::ui
