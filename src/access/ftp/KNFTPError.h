#pragma once
#include <QString>

// Why an FTP (or bearer-token HTTP) transfer failed. The message names the
// server's answer, never a user, password or token.
struct KNFTPError {
    enum Code : int {
        None = 0,
        Unreadable = 0,      // "KDFTP": a listing the parser cannot read
        LoginDenied = 1,     // the server refused the user or password
        NotFound = 2,        // 550: no such file or folder
        ServerError = 3,     // another FTP error answer, or an HTTP status of 400 and above
        Connection = 4,      // unreachable, refused, or dropped mid-transfer
        TimedOut = 5,        // the server stopped sending
        Cancelled = 6,       // closed by our side
        BadAddress = 7,      // an address we refuse to request (CR, LF or NUL in it, another scheme)
    };

    // A listing given up at one of its limits (KDFTP::list): grown past its
    // byte or entry limit, or still arriving at its time limit.
    enum Limit : int { NoLimit = 0, SizeLimit, TimeLimit };

    QString domain; // "KDFTP" (listing parse), "KDFTPTransfer" (anything on the wire); empty: no error
    int code = None;
    long responseCode = 0; // the FTP reply or HTTP status, when there was one
    QString message;
    Limit limit = NoLimit;

    bool isError() const { return !domain.isEmpty(); }
    static KNFTPError transfer(int code, long responseCode, const QString& message)
    {
        return KNFTPError{QStringLiteral("KDFTPTransfer"), code, responseCode, message};
    }
};
