#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QImage;

// Where an item is played from: a small object that can be stored as one
// string and turns itself into a playable address, possibly after network work.
// Every class also offers `static std::shared_ptr<Class> initWithString(const
// QString&)`, giving nullptr for any string that is not of its own kind.
class KNURL {
public:
    // Receives the playable address (empty on failure) and a bearer token
    // (null when the address needs none).
    using URLCompletion = std::function<void(const QUrl& url, const QString& bearerToken)>;

    virtual ~KNURL() = default;

    // The stored string form; initWithString() of the same class accepts it again.
    virtual QString string() const = 0;

    // Produces the address to play. May complete at once or later.
    virtual void generateURLWithCompletion(URLCompletion completion) = 0;

    // The manual server whose login the address uses, for the classes that
    // log in as one (FTP); the others keep nothing.
    virtual void setServerID(const QString& uuid) { Q_UNUSED(uuid) }
};

// A source of a thumbnail. Every thumbnail class is a subclass of the playable
// class of its source, so its string has the same form.
class KNThumbnailURL : public virtual KNURL {
public:
    // Receives either a local image file (which may exist only until the
    // block returns) or an image; both empty on failure.
    using ThumbnailCompletion = std::function<void(const QUrl& fileURL, const QImage& image)>;

    virtual void getThumbnailWithCompletion(ThumbnailCompletion completion) = 0;
};

using KNURLPtr = std::shared_ptr<KNURL>;
using KNThumbnailURLPtr = std::shared_ptr<KNThumbnailURL>;
