#pragma once
// What the library's windows share in their looks.

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace lis::ui {

// The design font of the windows: "宋体" (SimSun) with characters of
// `pixelSize` pixels. Where neither name is installed the font matching of the
// system picks another font with Chinese characters.
QFont DesignFont(int pixelSize = 14);

// A line of the red bold warning text under some windows' grids.
QLabel* WarningLine(const QString& text, QWidget* parent);

// A push button that is not pressed by Enter unless the window says so.
QPushButton* PlainButton(const QString& text, QWidget* parent);

}  // namespace lis::ui
