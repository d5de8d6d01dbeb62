#pragma once
// The words of the contest server dialogue, shared by the pilot's client and velmora-hq so the
// two sides cannot drift apart. Messages carry no terminator except data lines (CR).
#include <QByteArrayView>

namespace velmora::contest {

// Client to server.
inline constexpr QByteArrayView kGreeting = "Helau";
inline constexpr QByteArrayView kClientIdPrefix = "BRISVANEID =";
inline constexpr QByteArrayView kClientId = "BRISVANEID = 1.0r008";
inline constexpr QByteArrayView kPilotPrefix = "CPILOTID =";
inline constexpr QByteArrayView kSignaturePrefix = "CONTESTSIG =";
inline constexpr QByteArrayView kDataPrefix = "CDATA=";
inline constexpr QByteArrayView kEnd = "EDATA";

// Server to client.
inline constexpr QByteArrayView kLoginOk = "Login OK";
inline constexpr QByteArrayView kClientIdOk = "BOTID OK";
inline constexpr QByteArrayView kPilotOk = "CPILOT OK";
inline constexpr QByteArrayView kSignatureOk = "CONTESTSIG OK";
inline constexpr QByteArrayView kDataOk = "CDATA OK";
inline constexpr QByteArrayView kEndOk = "EDATA OK";
inline constexpr QByteArrayView kErrorPrefix = "ERR ";

}  // namespace velmora::contest
