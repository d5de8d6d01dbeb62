#include "picturefile.h"

#include "savetarget.h"
#include "textutil.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace velmora::plot {

namespace {

// The largest picture a save draws: 16384 pixels a side and 2^28 pixels in all (1 GiB of
// 32-bit pixels) keep a typo in a chosen size from eating the memory.
constexpr int kMaxSide = 16384;
constexpr qint64 kMaxPixels = qint64(1) << 28;

QByteArray deviceError(const QSaveFile &file, const QByteArray &fallback)
{
    return file.error() != QFileDevice::NoError ? toCp1252(file.errorString()) : fallback;
}

}  // namespace

std::optional<PictureFormat> pictureFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return PictureFormat::Png;
    if (suffix == QLatin1String("svg"))
        return PictureFormat::Svg;
    if (suffix == QLatin1String("pdf"))
        return PictureFormat::Pdf;
    return std::nullopt;
}

QByteArray pictureSuffix(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png: return "png";
    case PictureFormat::Svg: return "svg";
    case PictureFormat::Pdf: return "pdf";
    }
    return {};
}

QString withPictureSuffix(const QString &path)
{
    return pictureFormatOf(path) ? path : path + QStringLiteral(".png");
}

QString pictureFileFilter()
{
    return QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg);;PDF page (*.pdf)");
}

QByteArray savePicture(const QString &path, PictureFormat format, QSize size, const PicturePainter &paint,
                       const QString &source)
{
    if (size.width() < 1 || size.height() < 1 || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return "a picture is 1 to " + QByteArray::number(kMaxSide) + " pixels wide and high";
    QByteArray reason = refusedSaveTarget(path, source);
    if (!reason.isEmpty())
        return reason;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return toCp1252(file.errorString());
    bool drawn = false;
    switch (format) {
    case PictureFormat::Png: {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            return "not enough memory for a picture of that size";
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paint(painter, size, format);
        }
        QImageWriter writer(&file, "PNG");
        drawn = writer.write(image);
        if (!drawn)
            reason = deviceError(file, toCp1252(writer.errorString()));
        break;
    }
    case PictureFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        svg.setTitle(QStringLiteral("Velmora Plotter"));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            paint(painter, size, format);
            drawn = painter.end();
        }
        if (!drawn || file.error() != QFileDevice::NoError) {
            drawn = false;
            reason = deviceError(file, "the SVG could not be drawn");
        }
        break;
    }
    case PictureFormat::Pdf: {
        // One page exactly the picture's size, at 96 pixels per inch.
        QPdfWriter pdf(&file);
        pdf.setResolution(96);
        pdf.setCreator(QStringLiteral("Velmora Plotter"));
        const QPageSize page(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96), QPageSize::Point,
                             QString(), QPageSize::ExactMatch);
        pdf.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        drawn = painter.begin(&pdf);
        if (drawn) {
            // The page's device pixels may differ by rounding from the picture's: scale to fit.
            const QRect device = painter.viewport();
            painter.scale(double(device.width()) / size.width(), double(device.height()) / size.height());
            paint(painter, size, format);
            drawn = painter.end();
        }
        if (!drawn || file.error() != QFileDevice::NoError) {
            drawn = false;
            reason = deviceError(file, "the PDF could not be drawn");
        }
        break;
    }
    }
    // A full disk may only show when the last buffered bytes go out: flush and check first.
    if (!drawn || !file.flush()) {
        if (reason.isEmpty())
            reason = deviceError(file, "the picture could not be written");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return toCp1252(file.errorString());
    return {};
}

QByteArray saveImage(const QString &path, PictureFormat format, const QImage &image, const QString &source)
{
    return savePicture(
        path, format, image.size(),
        [&image](QPainter &painter, QSize, PictureFormat) { painter.drawImage(QPoint(0, 0), image); }, source);
}

}  // namespace velmora::plot
