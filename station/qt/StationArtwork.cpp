#include "station/qt/StationArtwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "station/panel/PanelTemplate.h"

namespace {

const QColor kBoardGreen(18, 92, 60);
const QColor kCopper(214, 160, 72);
const QColor kInk(24, 32, 48);

// A chip package with pins on two sides, filling r.
void DrawChip(QPainter& p, const QRectF& r, const QString& label)
{
    const qreal pin = r.height() / 9;
    p.setPen(Qt::NoPen);
    p.setBrush(kCopper);
    for (int i = 0; i < 4; ++i) {
        const qreal y = r.top() + pin * (1 + 2 * i);
        p.drawRect(QRectF(r.left(), y, r.width() * 0.12, pin));
        p.drawRect(QRectF(r.right() - r.width() * 0.12, y, r.width() * 0.12, pin));
    }
    const QRectF body = r.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0);
    p.setBrush(kInk);
    p.drawRoundedRect(body, body.width() * 0.08, body.width() * 0.08);
    if (!label.isEmpty()) {
        QFont f("DejaVu Sans");
        f.setBold(true);
        f.setPixelSize(qMax(6, static_cast<int>(body.height() * 0.28)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(body, Qt::AlignCenter, label);
    }
}

// A check mark in a circle, the station's sign of a passed test.
void DrawCheck(QPainter& p, const QRectF& r, const QColor& colour)
{
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
    tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
    p.setPen(QPen(colour, qMax<qreal>(1.5, r.width() * 0.12), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void PaintIcon(QPainter& p, const QRect& area)
{
    const QRectF r = QRectF(area).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(kBoardGreen);
    p.drawRoundedRect(r, r.width() * 0.18, r.width() * 0.18);
    DrawChip(p,
             QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.2, r.width() * 0.5,
                    r.height() * 0.6),
             QString());
    DrawCheck(p,
              QRectF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.35, r.width() * 0.5,
                     r.height() * 0.5),
              QColor(120, 230, 120));
}

void PaintBanner(QPainter& p, const QRect& area)
{
    QLinearGradient g(area.topLeft(), area.topRight());
    g.setColorAt(0, kBoardGreen);
    g.setColorAt(1, kBoardGreen.lighter(150));
    p.fillRect(area, g);
    p.setPen(QPen(kCopper, 1));
    for (int x = area.left() + 4; x < area.right(); x += 12)  // copper tracks along the edges
        p.drawLine(x, area.bottom() - 2, x + 6, area.bottom() - 2);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(qMax(8, area.height() * 55 / 100));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignCenter, QString::fromUtf8(BANNER_TEXT));
}

void PaintLogo(QPainter& p, const QRect& area)
{
    p.fillRect(area, QColor(236, 240, 236));
    const QRectF r(area);
    const qreal h = r.height() * 0.8;
    DrawChip(p, QRectF(r.left() + r.height() * 0.2, r.top() + r.height() * 0.1, h * 1.3, h), "M1");
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(qMax(8, static_cast<int>(r.height() * 0.42)));
    p.setFont(f);
    p.setPen(kBoardGreen);
    const QRectF text = r.adjusted(r.height() * 0.4 + h * 1.3, 0, 0, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, "Benchmate  KX1BD");
}

void PaintAbout(QPainter& p, const QRect& area)
{
    const QRectF r(area);
    p.fillRect(area, kBoardGreen);
    p.setPen(QPen(kCopper, 2));
    for (int i = 1; i < 6; ++i) {
        const qreal y = r.top() + r.height() * i / 6;
        p.drawLine(QPointF(r.left() + 6, y), QPointF(r.left() + r.width() * 0.3, y));
        p.drawLine(QPointF(r.right() - r.width() * 0.3, y), QPointF(r.right() - 6, y));
    }
    DrawChip(p,
             QRectF(r.center().x() - r.width() * 0.22, r.top() + r.height() * 0.12,
                    r.width() * 0.44, r.height() * 0.5),
             "KX1BD");
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(qMax(8, static_cast<int>(r.height() * 0.12)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(r.left(), r.top() + r.height() * 0.68, r.width(), r.height() * 0.25),
               Qt::AlignCenter, "Board Tests");
}

}  // namespace

void RegisterStationArtwork(qtui::ArtworkRegistry& artwork)
{
    artwork.Add(ART_ICON, PaintIcon);
    artwork.Add(ART_BANNER, PaintBanner);
    artwork.Add(ART_LOGO, PaintLogo);
    artwork.Add(ART_ABOUT, PaintAbout);
}
