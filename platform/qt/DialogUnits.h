// Dialog units to pixels. Templates place controls in units of the dialog font: a quarter of
// the font's average character width horizontally and an eighth of its character height
// vertically, so a window keeps its proportions whatever font the machine gives it.
#pragma once

#include <string>

#include <QFont>
#include <QRect>

#include "platform/ui/DialogTemplate.h"

namespace qtui {

// The template's font when the machine has it, else DejaVu Sans, else the system's general
// font, always at the template's point size.
QFont DialogFont(const std::string& family, int points);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int AverageCharWidth() const { return baseX_; }
    int CharHeight() const { return baseY_; }

    int X(int dlu) const;  // horizontal dialog units to pixels, rounded
    int Y(int dlu) const;  // vertical dialog units to pixels, rounded
    QRect ToPixels(const ui::Rect& r) const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace qtui
