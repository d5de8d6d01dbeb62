#pragma once
// Number and text helpers over single-byte Windows-1252 text.
// Positions are 1-based; searches, field splits and comparisons ignore case.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace velmora {

// General notation with seven decimals; exponent form outside 0.00001..1000000.
QByteArray Str(double x);
// Str's bytes written to out (room for 32), without allocating; returns the length.
int strTo(double x, char *out);
// Picture-mask layout ("#.00", "#.#", "###\\'###"); decimalSeparator defaults to the locale's.
QByteArray Format(double x, QByteArrayView mask);
QByteArray Format(double x, QByteArrayView mask, char decimalSeparator);
// The user locale's decimal separator, as Format reads it.
char localeDecimalSeparator();

// Number read from the start of the text; 0 when none. "&H", "&O", "&B" prefixes for other bases.
double Val(QByteArrayView text);
// Val over [begin, end), for loops over a line buffer.
double valPrefix(const char *begin, const char *end);

int CountFields(QByteArrayView text, QByteArrayView delimiter);
QByteArray NthField(QByteArrayView text, QByteArrayView delimiter, int n);
// NthField as a view into text, without copying.
QByteArrayView nthFieldView(QByteArrayView text, QByteArrayView delimiter, int n);
int InStr(int start, QByteArrayView text, QByteArrayView find);
QByteArray ReplaceAll(QByteArrayView text, QByteArrayView find, QByteArrayView replacement);
QByteArray Trim(QByteArrayView text);
QByteArray Left(QByteArrayView text, int n);
QByteArray Right(QByteArrayView text, int n);
QByteArray Mid(QByteArrayView text, int start);
QByteArray Mid(QByteArrayView text, int start, int count);
int Len(QByteArrayView text);
QByteArray Chr(int code);
// Inline: the plot's range scan calls them for every sample.
inline double Min(double a, double b) { return a < b ? a : b; }
inline double Max(double a, double b) { return a > b ? a : b; }
int32_t FPToInt(double x);
double IntToFP(int32_t i);

// Text comparison with case ignored: <0, 0, >0. Orders byte by byte after the code page's
// upper-case mapping (a shorter text first when it is a prefix); the same on every locale,
// so "hq" equals "HQ" and sorted lists do not change with the user's settings.
int TextCompare(QByteArrayView a, QByteArrayView b);
inline bool TextEquals(QByteArrayView a, QByteArrayView b) { return TextCompare(a, b) == 0; }

// Windows-1252 case mapping and white space (tab, LF, VT, FF, CR, space, no-break space 0xA0).
unsigned char upperCp1252(unsigned char c);
unsigned char lowerCp1252(unsigned char c);
bool isSpaceCp1252(unsigned char c);

// Conversion at the widget and terminal boundaries.
QString fromCp1252(QByteArrayView text);
QByteArray toCp1252(QStringView text);  // characters outside the code page become '?'

}  // namespace velmora
