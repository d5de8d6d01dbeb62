/*
 * Shows a fixed text in one label and closes on a mouse press, which also deletes the window.
 */
#include "aboutwindow.h"

#include "mainwindow.h"
#include "textutil.h"

#include <QLabel>
#include <QMouseEvent>

namespace velmora {

QByteArray about::text()
{
    // Starting from a QByteArray makes each + append bytes; two bare literals could not be added.
    return QByteArray("Velmora Plotter 1.1\r")
           + QByteArray(18, '-') + "\r"
           + "\r"
           + "This tool reads the XP 5.31 output file, compresses the datapoints and lets you preview a couple "
             "of interesting \rX-Y-Plots of the data.\r"
           + "\r"
           + "Before your flight, set the simulator to write its data\r"
             "output to a file; the documentation tells which\r"
             "channels to choose and how to set this up.\r"
           + "\r"
           + "     - click to close -";
}

about::about(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Velmora Plotter 1.0"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);

    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("StaticText1"));
    // Spans x 13 to 273 and y 13 to 231, inside the 280 by 275 window; longer lines wrap.
    label->setGeometry(13, 13, 260, 218);
    label->setFont(smallFont(9));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(fromCp1252(text()).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void about::mousePressEvent(QMouseEvent *event)
{
    // The label passes its clicks on, so a click anywhere in the window lands here.
    QWidget::mousePressEvent(event);
    // Deletion on close is deferred to the event loop, so the object outlives this handler.
    close();
}

}  // namespace velmora
