#pragma once
// The mail server password of the desktop program: in the desktop's keyring (Secret Service
// or KWallet through QtKeychain), never in a file. Where no keyring answers, the password the
// user types is kept in memory for the run only.
#include <QByteArray>

#include <optional>

namespace velmora::passwords {

// The keyring entry of a login: "user@host" under the service "Velmora Plotter SMTP".
QByteArray account(const QByteArray &user, const QByteArray &host);

struct Lookup {
    std::optional<QByteArray> password;  // found in the keyring or kept for this run
    QByteArray problem;                  // why no keyring answered; empty when one did
};

// The password kept for this run, else the keyring's (a bounded wait for its answer).
Lookup find(const QByteArray &account, int timeoutMs = 5000);
// Stores in the keyring; an empty text on success, else why not (then it is kept for the run).
QByteArray store(const QByteArray &account, const QByteArray &password, int timeoutMs = 5000);
// For this run only, in memory.
void keepForRun(const QByteArray &account, const QByteArray &password);
void forgetRun();

}  // namespace velmora::passwords
