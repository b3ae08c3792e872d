// Pictures a program ships: each dialog template names its artwork (pictures, window icon) and
// the program fills one registry with what those names look like, either a ready pixmap or a
// paint function that draws into the control's rectangle at whatever size the font gives it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QPixmap>
#include <QRect>

class QPainter;

namespace qtui {

class ArtworkRegistry {
public:
    using PaintFunction = std::function<void(QPainter& painter, const QRect& area)>;

    void Add(const std::string& name, const QPixmap& pixmap);
    void Add(const std::string& name, PaintFunction paint);
    bool Has(const std::string& name) const;

    // Draws the artwork scaled into area; false (and nothing drawn) when the name is unknown.
    bool Paint(const std::string& name, QPainter& painter, const QRect& area) const;
    // The artwork as a pixmap of the given size (icons, screenshots); null when unknown.
    QPixmap Render(const std::string& name, const QSize& size) const;

private:
    struct Entry {
        QPixmap pixmap;
        PaintFunction paint;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace qtui
