#pragma once

#include "model/KNURL.h"

// Any address with a scheme (rtsp, mms, udp, http, ...), played as it is.
class KNAnyURL : public virtual KNURL {
public:
    // nullptr for a null string, for text that is no URL even after
    // percent-encoding, and for a URL without a scheme.
    static std::shared_ptr<KNAnyURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    // Calls the block at once, on the caller's thread, with url() and no token.
    void generateURLWithCompletion(URLCompletion completion) override;

    // Shared parsing of address text: the text as it stands, byte for byte,
    // when it parses as a URL; else the text with only what is not valid
    // where it stands percent-encoded (spaces, a stray "%", characters not
    // allowed in their part, a non-ASCII host in its ASCII form), its scheme
    // as written. On success gives the URL and the text that was parsed.
    static bool parseAddress(const QString& text, QUrl* url, QString* parsedText);
    // The scheme exactly as written at the start of parsed text (no case folding).
    static QString writtenScheme(const QString& parsedText);

protected:
    KNAnyURL(const QUrl& url, const QString& string);

private:
    QUrl m_url;
    QString m_string;
};
