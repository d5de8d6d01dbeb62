/*
 * Builds a small fixed-size notice with an icon and a thank-you text that needs no handling by its
 * creator. The constructor lays out the children and starts a one-shot timer, whose timeout closes
 * the window; closing also deletes it.
 */
#include "hqreply.h"

#include "textutil.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace velmora {
namespace {

// The sending step's icon: the main window's picture when the program carries it,
// otherwise a drawn envelope of the same size.
QPixmap sendingIcon()
{
    QPixmap picture(QStringLiteral(":/images/picture9.svg"));
    // A pixmap is null when the resource is absent or cannot be decoded; the drawing below then
    // takes its place.
    if (!picture.isNull())
        return picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap drawn(32, 32);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 120), 1.5));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(QRectF(3.5, 8.5, 25, 16));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(16, 18), QPointF(28.5, 8.5)}));
    return drawn;
}

}  // namespace

hqreply::hqreply(QWidget *parent) : QWidget(parent, Qt::Dialog), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("hqreply"));
    // The window must be created with new, and a pointer to it is stale once it has closed. The
    // timer is its child and goes with it, so closing by hand early leaves no timeout behind.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Headquarter reply:"));
    setFixedSize(205, 65);

    auto *canvas = new QLabel(this);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setGeometry(8, 6, 32, 32);
    canvas->setPixmap(sendingIcon());

    // The text separates its lines with CR, while the label breaks them at LF.
    auto *text = new QLabel(fromCp1252("Transmission successfull-\rthanks for participating!").replace(u'\r', u'\n'),
                            this);
    text->setObjectName(QStringLiteral("StaticText1"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color: black;"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(45, 18, 143, 41);

    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kLifetimeMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_timer->stop();
        close();
    });
    // The lifetime runs from construction, not from the moment the window is shown.
    m_timer->start();
}

}  // namespace velmora
