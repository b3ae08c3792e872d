#include "platform/qt/Artwork.h"

#include <QPainter>

namespace qtui {

void ArtworkRegistry::Add(const std::string& name, const QPixmap& pixmap)
{
    entries_[name] = Entry{pixmap, nullptr};
}

void ArtworkRegistry::Add(const std::string& name, PaintFunction paint)
{
    entries_[name] = Entry{QPixmap(), std::move(paint)};
}

bool ArtworkRegistry::Has(const std::string& name) const { return entries_.count(name) != 0; }

bool ArtworkRegistry::Paint(const std::string& name, QPainter& painter, const QRect& area) const
{
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    const Entry& e = it->second;
    painter.save();
    if (e.paint) {
        painter.setRenderHint(QPainter::Antialiasing);
        e.paint(painter, area);
    } else if (!e.pixmap.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(area, e.pixmap);
    }
    painter.restore();
    return true;
}

QPixmap ArtworkRegistry::Render(const std::string& name, const QSize& size) const
{
    if (!Has(name)) return QPixmap();
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    Paint(name, painter, QRect(QPoint(0, 0), size));
    return out;
}

}  // namespace qtui
