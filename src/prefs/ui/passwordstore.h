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
    bool refused = false;                // the server refused the last one: ask the user
};

// The password kept for this run, else the keyring's (a bounded wait for its answer), unless
// the server refused the password of this account in this run. Every password found marks
// the process not dumpable (secrets::holding()); each one returned is a copy of its own.
Lookup find(const QByteArray &account, int timeoutMs = 5000);
// Stores in the keyring; an empty text on success, else why not (then it is kept for the run).
// A refusal of the account's password is then forgotten.
QByteArray store(const QByteArray &account, const QByteArray &password, int timeoutMs = 5000);
// For this run only, in memory (a copy of its own, wiped when forgotten).
void keepForRun(const QByteArray &account, const QByteArray &password);
// The mail server refused the account's password (535): the run's copy is wiped, and until a
// new one is saved the keyring's is not taken either, so the next sending asks the user. The
// keyring's entry stays as it is.
void refused(const QByteArray &account);
// Wipes the passwords of the run and forgets the refusals.
void forgetRun();

}  // namespace velmora::passwords
