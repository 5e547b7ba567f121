#pragma once

#include <QXmlStreamReader>

namespace upnp {

// The limits every XML document from the network is read under: no document
// type declaration at all (so no entities of any kind are declared or
// expanded), at most kMaxXmlDepth nested elements, at most kMaxXmlBytes.
constexpr int kMaxXmlDepth = 48;
constexpr qsizetype kMaxXmlBytes = 4 * 1024 * 1024;

// Reads the next token of `reader` and refuses what the limits forbid: a DTD,
// an undeclared entity reference or nesting deeper than kMaxXmlDepth. `depth`
// is kept by the caller (0 before the first token). Returns false at the end
// of the document or on any error; `reader.hasError()` then tells which.
inline bool readLimited(QXmlStreamReader& reader, int& depth)
{
    if (reader.atEnd())
        return false;
    const QXmlStreamReader::TokenType token = reader.readNext();
    switch (token) {
    case QXmlStreamReader::DTD:
        reader.raiseError(QStringLiteral("document type declarations are refused"));
        return false;
    case QXmlStreamReader::EntityReference:
        reader.raiseError(QStringLiteral("entity references are refused"));
        return false;
    case QXmlStreamReader::StartElement:
        if (++depth > kMaxXmlDepth) {
            reader.raiseError(QStringLiteral("elements nested too deeply"));
            return false;
        }
        return true;
    case QXmlStreamReader::EndElement:
        --depth;
        return true;
    case QXmlStreamReader::Invalid:
        return false;
    default:
        return !reader.atEnd() || token == QXmlStreamReader::EndDocument;
    }
}

} // namespace upnp
