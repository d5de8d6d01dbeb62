#include "exports.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace velmora::hq {

QString csvCell(const QString &text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            cell.prepend(u'\'');
    }
    const bool quote = cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')
                       || cell.contains(u';') || (!cell.isEmpty() && (cell.front().isSpace() || cell.back().isSpace()));
    if (!quote)
        return cell;
    cell.replace(u'"', QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

QByteArray csvLine(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out.append(csvCell(c));
    return out.join(u',').toUtf8() + "\r\n";
}

QByteArray csvStart()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

namespace {

la_ssize_t appendTo(struct archive *, void *data, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

}  // namespace

std::optional<QByteArray> zipArchive(const QList<ArchiveFile> &files, QString *error)
{
    QByteArray out;
    const std::unique_ptr<struct archive, int (*)(struct archive *)> a(archive_write_new(), archive_write_free);
    const auto fail = [&]() -> std::optional<QByteArray> {
        if (error)
            *error = QString::fromLocal8Bit(a && archive_error_string(a.get()) ? archive_error_string(a.get())
                                                                                 : "the archive could not be written");
        return std::nullopt;
    };
    if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK
        || archive_write_open(a.get(), &out, nullptr, appendTo, nullptr) != ARCHIVE_OK)
        return fail();
    for (const ArchiveFile &f : files) {
        const std::unique_ptr<struct archive_entry, void (*)(struct archive_entry *)> entry(archive_entry_new(),
                                                                                             archive_entry_free);
        const QByteArray name = f.name.toUtf8();
        archive_entry_set_pathname_utf8(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t(f.bytes.size()));
        if (f.modified.isValid())
            archive_entry_set_mtime(entry.get(), time_t(f.modified.toSecsSinceEpoch()), 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return fail();
        if (!f.bytes.isEmpty() && archive_write_data(a.get(), f.bytes.constData(), size_t(f.bytes.size())) != f.bytes.size())
            return fail();
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail();
    return out;
}

}  // namespace velmora::hq
