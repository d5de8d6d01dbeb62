#pragma once
// Every modal message box and file dialog of the program goes through this interface,
// so tests can answer them without a user.
#include <QByteArray>
#include <QString>

#include <optional>

class QDialog;
class QInputDialog;
class QWidget;

namespace velmora {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with one OK button; text is Windows-1252.
    virtual void message(QWidget *parent, const QByteArray &text) = 0;
    // Returns the chosen path, or an empty string when the user cancelled.
    virtual QString openFile(QWidget *parent, const QString &nameFilter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &proposedName, const QString &nameFilter) = 0;
    // A modal prompt for a password, the typed text hidden; prompt is Windows-1252. Nothing
    // when the user cancelled (a set of dialogs without a prompt always cancels).
    virtual std::optional<QByteArray> password(QWidget *parent, const QByteArray &prompt)
    {
        (void)parent;
        (void)prompt;
        return std::nullopt;
    }
    // Runs one of the program's own modal windows (the channel choice, the IGC details); returns
    // its result (QDialog::Accepted or Rejected).
    virtual int exec(QDialog &window);
};

// The password prompt the real dialogs show: the prompt wraps at a readable width rather than
// stretching the window to one line of it.
QInputDialog *newPasswordPrompt(QWidget *parent, const QByteArray &prompt);

// The dialogs in use; the real Qt dialogs unless another set was installed.
Dialogs &dialogs();
// Installs another set (not owned); nullptr goes back to the real dialogs.
void setDialogs(Dialogs *replacement);

// The "text" file type of the open and save dialogs.
inline constexpr const char *kTextFileFilter = "Text files (*.txt *.tab *.dat *.csv *.log);;All files (*)";

}  // namespace velmora
