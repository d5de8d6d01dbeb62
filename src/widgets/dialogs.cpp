#include "dialogs.h"

#include "textutil.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <memory>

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
        std::unique_ptr<QInputDialog> dialog(newPasswordPrompt(parent, prompt));
        if (dialog->exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog->textValue().toUtf8();  // non-ASCII is refused later with its own message
    }
};

QtDialogs g_qtDialogs;
Dialogs *g_current = nullptr;

}  // namespace

QInputDialog *newPasswordPrompt(QWidget *parent, const QByteArray &prompt)
{
    constexpr int kLabelWidth = 396;  // a dialog of about 420 pixels
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Password"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(QLineEdit::Password);
    // The program's texts end lines with a CR alone.
    QString text = fromCp1252(prompt);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    dialog->setLabelText(text);
    // A wrapping label alone still asks for its one-line width; a fixed width makes it wrap.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        label->setWordWrap(true);
        label->setFixedWidth(kLabelWidth);
    }
    return dialog;
}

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
    // Only the pointer is kept, so the replacement must stay alive until another set or nullptr is
    // installed.
    g_current = replacement;
}

}  // namespace velmora
