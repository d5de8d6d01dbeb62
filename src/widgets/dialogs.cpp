/*
 * Answers the Dialogs interface with Qt's own modal dialogs and keeps the program-wide choice of
 * the set in use. Callers go through dialogs(), which returns the set installed by setDialogs, or
 * the static Qt set when there is none.
 */
#include "dialogs.h"

#include "textutil.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace velmora {
namespace {

class QtDialogs final : public Dialogs {
public:
    void message(QWidget *parent, const QByteArray &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString(), fromCp1252(text), QMessageBox::Ok, parent);
        box.exec();
    }
    QString openFile(QWidget *parent, const QString &nameFilter) override
    {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), nameFilter);
    }
    QString saveFile(QWidget *parent, const QString &proposedName, const QString &nameFilter) override
    {
        return QFileDialog::getSaveFileName(parent, QString(), proposedName, nameFilter);
    }
    std::optional<QByteArray> password(QWidget *parent, const QByteArray &prompt) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QStringLiteral("Password"), fromCp1252(prompt),
                                                   QLineEdit::Password, QString(), &ok);
        // ok tells Cancel from an empty password confirmed with OK: the first gives nullopt, the
        // second an empty byte array.
        if (!ok)
            return std::nullopt;
        return text.toUtf8();  // non-ASCII is refused later with its own message
    }
};

QtDialogs g_qtDialogs;
Dialogs *g_current = nullptr;

}  // namespace

Dialogs &dialogs()
{
    return g_current ? *g_current : g_qtDialogs;
}

void setDialogs(Dialogs *replacement)
{
    // Only the pointer is kept, so the replacement must stay alive until another set or nullptr is
    // installed.
    g_current = replacement;
}

}  // namespace velmora
