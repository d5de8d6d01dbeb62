#pragma once
// The transmission settings, kept between runs in the preference file.
#include <QByteArray>

namespace velmora {

struct Preferences {
    QByteArray fromAddress;
    QByteArray reservedPref;
    QByteArray smtpServer;
    QByteArray mailSubject;
    QByteArray toAddress;
    QByteArray contestServer;
    QByteArray transmissionMode;  // "HQ": e-mail report; anything else: contest data server
};

}  // namespace velmora
