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
// A data line with its row's time in front: "TDATA=" time TAB line. Sent only to a server that
// offered to take times (kTimesOffer), in place of every "CDATA=" data line after the header.
inline constexpr QByteArrayView kTimedDataPrefix = "TDATA=";

// Server to client.
inline constexpr QByteArrayView kLoginOk = "Login OK";
inline constexpr QByteArrayView kClientIdOk = "BOTID OK";
// velmora-hq's answer to the client identification offers to take each row's time. A client
// of the plain dialogue recognises replies by what they contain and passes over the offer; the
// offer comes first, so a client that sees "BOTID OK" has seen all of it, however TCP cut it.
inline constexpr QByteArrayView kTimesOffer = "+TIMES";
inline constexpr QByteArrayView kClientIdOkWithTimes = "+TIMES BOTID OK";
inline constexpr QByteArrayView kPilotOk = "CPILOT OK";
inline constexpr QByteArrayView kSignatureOk = "CONTESTSIG OK";
inline constexpr QByteArrayView kDataOk = "CDATA OK";
inline constexpr QByteArrayView kEndOk = "EDATA OK";
inline constexpr QByteArrayView kErrorPrefix = "ERR ";

}  // namespace velmora::contest
