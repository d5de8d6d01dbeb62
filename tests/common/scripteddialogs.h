#pragma once
// Answers the program's dialogs from a script and records every message box.
#include "dialogs.h"

#include <QByteArrayList>
#include <QStringList>

class ScriptedDialogs final : public velmora::Dialogs {
public:
    ScriptedDialogs() { velmora::setDialogs(this); }
    ~ScriptedDialogs() override { velmora::setDialogs(nullptr); }

    QByteArrayList messages;       // every message box text, in order
    QStringList openAnswers;       // next answers of the open dialog; empty = cancel
    QStringList saveAnswers;       // next answers of the save dialog; empty = cancel
    QStringList proposedNames;     // what the save dialog proposed
    QByteArrayList passwordAnswers;  // next answers of the password prompt; empty = cancel
    QByteArrayList passwordPrompts;  // what the password prompt said

    void message(QWidget *, const QByteArray &text) override { messages.append(text); }
    QString openFile(QWidget *, const QString &) override
    {
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    QString saveFile(QWidget *, const QString &proposedName, const QString &) override
    {
        proposedNames.append(proposedName);
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    std::optional<QByteArray> password(QWidget *, const QByteArray &prompt) override
    {
        passwordPrompts.append(prompt);
        if (passwordAnswers.isEmpty())
            return std::nullopt;
        return passwordAnswers.takeFirst();
    }
};
