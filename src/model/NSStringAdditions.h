#pragma once

#include <QString>

// The string in round brackets, "(text)"; a null string stays null.
QString stringWithRoundBrackets(const QString& string);

// The SHA-256 digest of the string's UTF-8 bytes as 64 upper-case hexadecimal
// characters.
QString SHA256String(const QString& string);
