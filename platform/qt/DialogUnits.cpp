#include "platform/qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace qtui {

QFont DialogFont(const std::string& family, int points)
{
    const QStringList installed = QFontDatabase::families();
    QString chosen = QString::fromStdString(family);
    if (chosen.isEmpty() || !installed.contains(chosen, Qt::CaseInsensitive)) {
        chosen = installed.contains(QStringLiteral("DejaVu Sans"))
                     ? QStringLiteral("DejaVu Sans")
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    QFont font(chosen);
    font.setPointSize(points > 0 ? points : 8);
    return font;
}

namespace {

// Rounded a * b / c for the non-negative and negative values templates use.
int MulDivRound(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p * 2 + c) / (2 * c) : -((-p * 2 + c) / (2 * c)));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    // The mean advance of the 52 Latin letters, rounded.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = (fm.horizontalAdvance(letters) + 26) / 52;
    if (baseX_ < 1) baseX_ = 1;
    baseY_ = fm.height();
    if (baseY_ < 1) baseY_ = 1;
}

int DialogUnits::X(int dlu) const { return MulDivRound(dlu, baseX_, 4); }
int DialogUnits::Y(int dlu) const { return MulDivRound(dlu, baseY_, 8); }

QRect DialogUnits::ToPixels(const ui::Rect& r) const
{
    return QRect(X(r.x), Y(r.y), X(r.width), Y(r.height));
}

}  // namespace qtui
