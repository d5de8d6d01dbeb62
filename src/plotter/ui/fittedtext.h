#pragma once
// Texts of the plot window that must never read as something else when they do not fit their
// control: an axis label shortens a number at its end (never losing leading digits), a channel
// check box shortens a name in its middle (so names alike at the start still differ). The
// control's text stays the whole text, which is also its tooltip; the shortened form is what
// it paints, kept in the dynamic property "shownText".
#include <QCheckBox>
#include <QLabel>

namespace velmora {

// `text` as it fits `width` in `fm`: whole, or with fraction digits taken off its end and "…"
// in their place (an exponent kept); a number too long even so is written with an exponent
// first. A text that is no number is cut at its end with "…".
QString fitNumber(const QString &text, const QFontMetrics &fm, int width);

class AxisLabel final : public QLabel {
public:
    // Sizes tried in turn before the number is shortened.
    static constexpr int kSmallestPixelSize = 8;

    using QLabel::QLabel;
    void setFittedText(const QString &text);
    QString shownText() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();
    QString m_shown;
    QFont m_shownFont;
};

class ChannelCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    void setCaption(const QString &caption);
    QString shownText() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();
    QString m_shown;
    QFont m_shownFont;
};

}  // namespace velmora
