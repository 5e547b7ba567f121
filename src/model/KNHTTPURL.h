#pragma once

#include "model/KNURL.h"

// An http or https address, played as it is.
class KNHTTPURL : public virtual KNURL {
public:
    // nullptr for a null string, for text that is no URL even after
    // percent-encoding, and unless the scheme is written exactly "http" or
    // "https" (lower case).
    static std::shared_ptr<KNHTTPURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    // Calls the block at once, on the caller's thread, with url() and no token.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNHTTPURL(const QUrl& url, const QString& string);
    // The parsing rule shared with subclasses.
    static bool parseHTTP(const QString& string, QUrl* url, QString* parsedText);

private:
    QUrl m_url;
    QString m_string;
};
