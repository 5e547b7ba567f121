#pragma once
#include <QByteArray>
#include <QString>

namespace ftp {

// The Mac OS Roman character set: every byte is one character, so decoding
// never fails and encoding gives back the same bytes.
QString macRomanDecode(const QByteArray& bytes);
// The Mac OS Roman bytes of `text`; *ok false (and an empty result) when
// `text` holds a character the set does not have.
QByteArray macRomanEncode(const QString& text, bool* ok);

} // namespace ftp
