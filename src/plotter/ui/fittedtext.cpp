#include "fittedtext.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmora {

namespace {

const QChar kEllipsis(0x2026);

bool fits(const QString &text, const QFontMetrics &fm, int width)
{
    return fm.horizontalAdvance(text) <= width;
}

// Takes fraction digits off the mantissa's end until the text fits; empty when even no
// fraction digit at all does not.
QString trimFraction(const QString &mantissa, const QString &exponent, const QFontMetrics &fm, int width)
{
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    if (point < 0)
        return {};
    for (qsizetype keep = mantissa.size() - 1; keep > point; --keep) {
        const QString candidate = mantissa.left(keep) + kEllipsis + exponent;
        if (fits(candidate, fm, width))
            return candidate;
    }
    return {};
}

}  // namespace

QString fitNumber(const QString &text, const QFontMetrics &fm, int width)
{
    if (fits(text, fm, width))
        return text;
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber)
        return fm.elidedText(text, Qt::ElideRight, width);
    const qsizetype e = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const QString mantissa = e < 0 ? text : text.left(e);
    const QString exponent = e < 0 ? QString() : text.mid(e);
    QString shortened = trimFraction(mantissa, exponent, fm, width);
    if (shortened.isEmpty() && e < 0) {
        // Too many whole digits: the same value with an exponent, as long as it fits.
        const QString scientific = QString::number(value, 'e', 16);
        const qsizetype se = scientific.indexOf(QLatin1Char('e'));
        shortened = trimFraction(scientific.left(se), scientific.mid(se), fm, width);
    }
    // Nothing fits: the label shows what it can of a shortened form, the tooltip the whole.
    return shortened.isEmpty() ? fm.elidedText(text, Qt::ElideRight, width) : shortened;
}

void AxisLabel::setFittedText(const QString &text)
{
    setText(text);
    setToolTip(text);
    fit();
}

void AxisLabel::fit()
{
    // A smaller size first, while one is left; then the number is shortened.
    QFont f = font();
    const int start = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    const int width = contentsRect().width();
    for (int size = start; size >= kSmallestPixelSize; --size) {
        f.setPixelSize(size);
        if (fits(text(), QFontMetrics(f), width)) {
            m_shownFont = f;
            m_shown = text();
            setProperty("shownText", m_shown);
            QWidget::update();
            return;
        }
    }
    m_shownFont = f;
    m_shown = fitNumber(text(), QFontMetrics(f), width);
    setProperty("shownText", m_shown);
    QWidget::update();
}

void AxisLabel::paintEvent(QPaintEvent *)
{
    if (m_shown.isEmpty() && !text().isEmpty())
        fit();
    QPainter painter(this);
    painter.setFont(m_shownFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), m_shown);
}

void AxisLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void AxisLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void ChannelCheckBox::setCaption(const QString &caption)
{
    setText(caption);
    setToolTip(caption);
    fit();
}

void ChannelCheckBox::fit()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int width = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).width();
    // A smaller size first, while one is left; then the name is cut in the middle, so that
    // "Gload,norml" and "Gload,axial" keep their different ends.
    QFont f = font();
    const int start = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    for (int size = start; size >= AxisLabel::kSmallestPixelSize; --size) {
        f.setPixelSize(size);
        if (fits(text(), QFontMetrics(f), width))
            break;
    }
    m_shownFont = f;
    m_shown = QFontMetrics(f).elidedText(text(), Qt::ElideMiddle, width);
    setProperty("shownText", m_shown);
    QWidget::update();
}

void ChannelCheckBox::paintEvent(QPaintEvent *)
{
    if (m_shown.isEmpty() && !text().isEmpty())
        fit();
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = m_shown;
    painter.setFont(m_shownFont);
    option.fontMetrics = QFontMetrics(m_shownFont);
    painter.drawControl(QStyle::CE_CheckBox, option);
}

void ChannelCheckBox::resizeEvent(QResizeEvent *event)
{
    QCheckBox::resizeEvent(event);
    fit();
}

}  // namespace velmora

namespace velmora {

void ChannelCheckBox::changeEvent(QEvent *event)
{
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

}  // namespace velmora
