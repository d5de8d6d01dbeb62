#pragma once
// Pictures saved to files: PNG, SVG (Qt SVG's generator) or PDF (QPdfWriter), chosen by the
// caller or by the file name's extension. A save is atomic: the old file stays whole until the
// new one is complete, and only a regular file (never the flight file) is replaced.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace velmora::plot {

enum class PictureFormat { Png, Svg, Pdf };

// By the extension ".png", ".svg" or ".pdf", letters in any case; none for any other name.
std::optional<PictureFormat> pictureFormatOf(const QString &path);
// "png", "svg", "pdf".
QByteArray pictureSuffix(PictureFormat format);
// A name without one of the three extensions is a PNG picture: ".png" is added to it.
QString withPictureSuffix(const QString &path);
// The save dialog's filter for the three formats, PNG first.
QString pictureFileFilter();

// Paints the whole picture, `size` pixels, onto `painter`: a raster image for PNG, vector
// pages for SVG and PDF (one pixel is one unit of the drawing).
using PicturePainter = std::function<void(QPainter &painter, QSize size, PictureFormat format)>;

// Writes the picture to `path`. `source` (may be empty) is the flight file, never replaced.
// Empty on success; otherwise why not, as a message's reason ("it is not a regular file",
// "No space left on device").
QByteArray savePicture(const QString &path, PictureFormat format, QSize size, const PicturePainter &paint,
                       const QString &source = QString());

// A finished raster picture: PNG holds its pixels; SVG and PDF show it at its size.
QByteArray saveImage(const QString &path, PictureFormat format, const QImage &image,
                     const QString &source = QString());

}  // namespace velmora::plot
