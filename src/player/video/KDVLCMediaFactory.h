#pragma once
#include <QString>
#include <QUrl>
#include <memory>

namespace vlc {
class Media;
}

// Turns a playable address (and the bearer token that came with it, a null
// string when there is none) into an engine media carrying the options needed
// to reach the source: the SMB1 restriction when SMB2/3 is switched off.
// smb, ftp and https addresses, and http addresses with a token, are read
// through the project's own readers: an smb address logs on with the
// credentials written into it (moved out of the address) or else those of
// KNSMBCredentials::forAddress, an ftp address as the manual server of the
// address (main thread: the servers store and the keychain layer live there),
// an http(s) address with "Authorization: Bearer <token>" when a token comes
// with it. An https address never goes on to plain http (the engine's own
// http access would follow such a redirect), nor opens as a playlist naming
// addresses it would read in the clear (http, rtsp, mms, ftp...: the engine
// would read them itself): the refusal is
// the media's failureReason(). No credential or token is ever an engine option or part of
// an address the engine gets; a token with any other address is not used.
// Never null; touches no network.
// Callers add their own options afterwards.
std::shared_ptr<vlc::Media> makeVLCMedia(const QUrl& url, const QString& token = QString());

// Where an https address without a token leads, asked once with the rules of
// the project's http reader (redirects from https stay on https, and a
// playlist naming addresses read in the clear, at any level, is refused).
struct KDHttpsAddressCheck {
    bool opened = false;
    // The address the redirects led to (when opened).
    QUrl address;
    // A playlist (HLS, DASH, M3U, PLS), by its content type or its first
    // bytes: the engine must read it itself, by address, to reach its entries.
    bool playlist = false;
    // Why it did not open, in words for the user (a redirect or a playlist
    // refused); may be empty.
    QString failureReason;
};
// Blocks on the network: any thread but the main one.
KDHttpsAddressCheck checkHttpsAddress(const QUrl& url);

// The engine media of a playlist that checkHttpsAddress found at
// `checkedAddress`: the engine reads it by that address (with the SMB1
// restriction as makeVLCMedia adds it). Never null; touches no network.
std::shared_ptr<vlc::Media> makeVLCPlaylistMedia(const QUrl& checkedAddress);
