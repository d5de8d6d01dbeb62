#include "dialogs.h"

#include "textutil.h"

#include <QDialog>
#include <QFileDialog>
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
};

QtDialogs g_qtDialogs;
Dialogs *g_current = nullptr;

}  // namespace

int Dialogs::exec(QDialog &window)
{
    return window.exec();
}

Dialogs &dialogs()
{
    return g_current ? *g_current : g_qtDialogs;
}

void setDialogs(Dialogs *replacement)
{
    g_current = replacement;
}

}  // namespace velmora
