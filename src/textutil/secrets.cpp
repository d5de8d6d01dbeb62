#include "secrets.h"

#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace velmora::secrets {

void holding()
{
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void wipe(QByteArray &secret)
{
    // Bytes of a literal or of fromRawData() are no copy of ours and cannot be written.
    if (!secret.isDetached() || !secret.data_ptr()->isMutable()) {
        secret = QByteArray();
        return;
    }
    char *bytes = secret.data();
#ifdef __GLIBC__
    explicit_bzero(bytes, std::size_t(secret.size()));
#else
    volatile char *p = bytes;
    for (qsizetype i = 0; i < secret.size(); ++i)
        p[i] = 0;
#endif
    secret.truncate(0);
}

QByteArray ownCopy(const QByteArray &secret)
{
    return QByteArray(secret.constData(), secret.size());
}

}  // namespace velmora::secrets
