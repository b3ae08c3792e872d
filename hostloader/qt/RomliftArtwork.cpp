#include "hostloader/qt/RomliftArtwork.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "hostloader/window/RomliftTemplate.h"

namespace romlift {

namespace {

// Each picture is drawn in its own design coordinates and scaled to the control.
void ScaleTo(QPainter& p, const QRect& area, double width, double height)
{
    p.translate(area.topLeft());
    p.scale(area.width() / width, area.height() / height);
}

// A chip package seen from above, with `pinsPerSide` pins on the left and right edges (and
// on top and bottom too when `fourSides`), a pin-1 mark and a label.
void DrawChip(QPainter& p, const QRectF& body, int pinsPerSide, bool fourSides,
              const QColor& package, const QString& label, double textSize)
{
    const QColor pin(196, 200, 206);
    const double pinLen = 6;
    p.setPen(Qt::NoPen);
    p.setBrush(pin);
    auto pinsAlong = [&](bool vertical) {
        const double span = vertical ? body.height() : body.width();
        const double step = span / pinsPerSide;
        const double pinWidth = step * 0.5;
        for (int i = 0; i < pinsPerSide; ++i) {
            const double at = step * (i + 0.25);
            if (vertical) {
                p.drawRect(QRectF(body.left() - pinLen, body.top() + at, pinLen, pinWidth));
                p.drawRect(QRectF(body.right(), body.top() + at, pinLen, pinWidth));
            } else {
                p.drawRect(QRectF(body.left() + at, body.top() - pinLen, pinWidth, pinLen));
                p.drawRect(QRectF(body.left() + at, body.bottom(), pinWidth, pinLen));
            }
        }
    };
    pinsAlong(true);
    if (fourSides) pinsAlong(false);

    QLinearGradient shade(body.topLeft(), body.bottomLeft());
    shade.setColorAt(0, package.lighter(135));
    shade.setColorAt(1, package);
    p.setBrush(shade);
    p.setPen(QPen(package.darker(160), 1));
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(package.lighter(170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(body.left() + 7, body.top() + 7), 2.5, 2.5);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(textSize));
    // The label stays inside the package, whatever the font at hand measures.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(label) > body.width() - 6)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(QColor(240, 240, 240));
    p.drawText(body, Qt::AlignCenter, label);
}

void PaintFlashChip(QPainter& p, const QRect& area)
{
    ScaleTo(p, area, 112, 64);
    DrawChip(p, QRectF(10, 6, 92, 52), 7, false, QColor(38, 40, 46), QStringLiteral("Flash Chip"),
             15);
}

void PaintSramChip(QPainter& p, const QRect& area)
{
    ScaleTo(p, area, 112, 58);
    DrawChip(p, QRectF(14, 8, 84, 42), 8, true, QColor(30, 62, 92), QStringLiteral("SRAM Chip"),
             14);
}

// An upward arrow over a chip: an image being lifted into the board's memory.
void DrawLiftMark(QPainter& p, const QRectF& box, const QColor& arrow)
{
    const double w = box.width(), h = box.height();
    DrawChip(p, QRectF(box.left() + w * 0.18, box.top() + h * 0.52, w * 0.64, h * 0.36), 4, false,
             QColor(36, 38, 44), QString(), 1);
    QPainterPath path;
    const double cx = box.center().x();
    path.moveTo(cx, box.top() + h * 0.04);
    path.lineTo(cx + w * 0.26, box.top() + h * 0.30);
    path.lineTo(cx + w * 0.10, box.top() + h * 0.30);
    path.lineTo(cx + w * 0.10, box.top() + h * 0.62);
    path.lineTo(cx - w * 0.10, box.top() + h * 0.62);
    path.lineTo(cx - w * 0.10, box.top() + h * 0.30);
    path.lineTo(cx - w * 0.26, box.top() + h * 0.30);
    path.closeSubpath();
    p.setPen(QPen(arrow.darker(150), std::max(1.0, w / 40)));
    p.setBrush(arrow);
    p.drawPath(path);
}

void PaintBanner(QPainter& p, const QRect& area)
{
    ScaleTo(p, area, 712, 140);
    QLinearGradient sky(0, 0, 712, 140);
    sky.setColorAt(0, QColor(14, 42, 82));
    sky.setColorAt(1, QColor(18, 110, 128));
    p.fillRect(QRectF(0, 0, 712, 140), sky);

    // Circuit traces across the background.
    p.setPen(QPen(QColor(255, 255, 255, 38), 2));
    for (int i = 0; i < 7; ++i) {
        const double y = 14 + i * 18;
        QPainterPath trace;
        trace.moveTo(360, y);
        trace.lineTo(470 + i * 12, y);
        trace.lineTo(500 + i * 12, y + 14);
        trace.lineTo(712, y + 14);
        p.drawPath(trace);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawEllipse(QPointF(360, y), 3, 3);
    }

    DrawLiftMark(p, QRectF(20, 12, 116, 116), QColor(250, 186, 40));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(54);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(156, 14, 540, 70), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Romlift"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(210, 232, 240));
    p.drawText(QRectF(158, 84, 540, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Flash and SRAM loader for the evaluation board"));
}

void PaintAboutLogo(QPainter& p, const QRect& area)
{
    ScaleTo(p, area, 294, 154);
    QLinearGradient sky(0, 0, 0, 154);
    sky.setColorAt(0, QColor(14, 42, 82));
    sky.setColorAt(1, QColor(18, 110, 128));
    p.fillRect(QRectF(0, 0, 294, 154), sky);
    DrawLiftMark(p, QRectF(97, 8, 100, 100), QColor(250, 186, 40));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(30);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 108, 294, 40), Qt::AlignCenter, QStringLiteral("Romlift"));
}

void PaintIcon(QPainter& p, const QRect& area)
{
    ScaleTo(p, area, 64, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 70, 110));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
    DrawLiftMark(p, QRectF(6, 4, 52, 56), QColor(250, 186, 40));
}

}  // namespace

void AddArtwork(qtui::ArtworkRegistry& artwork)
{
    artwork.Add(ART_BANNER, PaintBanner);
    artwork.Add(ART_FLASH_CHIP, PaintFlashChip);
    artwork.Add(ART_SRAM_CHIP, PaintSramChip);
    artwork.Add(ART_ABOUT_LOGO, PaintAboutLogo);
    artwork.Add(ART_ICON, PaintIcon);
}

}  // namespace romlift
