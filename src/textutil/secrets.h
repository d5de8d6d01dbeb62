#pragma once
// Passwords in memory. From the first one on, the process is left out of core dumps (and
// other processes of the user may not trace it); a buffer that held one is overwritten once
// it is no longer needed.
#include <QByteArray>

namespace velmora::secrets {

// Marks the process not dumpable for the rest of its run (prctl PR_SET_DUMPABLE 0): the
// libraries a password passes through (TLS, D-Bus, a text field) keep copies of their own
// that no wipe here reaches.
void holding();
// Empties `secret`. Bytes that are its own are overwritten first and stay allocated, zeroed,
// until `secret` goes; bytes shared with other copies are left to the last of them.
void wipe(QByteArray &secret);
// A copy that shares no bytes with `secret`, so wiping one leaves the other.
QByteArray ownCopy(const QByteArray &secret);

}  // namespace velmora::secrets
