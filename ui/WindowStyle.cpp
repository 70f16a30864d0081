#include "ui/WindowStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

namespace lis::ui {

QFont DesignFont(int pixelSize) {
  QFont font;
  font.setFamilies(
      QStringList{QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun")});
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
