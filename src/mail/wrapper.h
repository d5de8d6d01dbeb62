#pragma once
// Line wrapping of the e-mail report; lines end with CR alone.
#include <QByteArray>
#include <QByteArrayView>

namespace velmora::Wrapper {

// Wraps every CR-separated paragraph of text to at most width characters a line.
// A text shorter than width comes back unchanged, without a CR added.
QByteArray wrapText(QByteArrayView text, int width);

// Wraps one paragraph (no CR inside) into lines of at most width characters, each ended by CR.
// A line breaks at the last space or TAB within its first width characters, which is dropped;
// without one the line is cut hard after width characters. width must be at least 1.
QByteArray wrapParagraph(QByteArrayView paragraph, int width);

}  // namespace velmora::Wrapper
