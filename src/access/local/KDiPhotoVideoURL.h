#pragma once

#include "model/KNURL.h"

#include <memory>

namespace photos {
class Asset;
}

// A video of the Photos library, named by the asset's local identifier:
// "iPhotoVideo://<identifier>" with the identifier percent-encoded as a host.
class KDiPhotoVideoURL : public virtual KNURL {
public:
    // Nothing for an empty identifier.
    static std::shared_ptr<KDiPhotoVideoURL> initWithIPhotoID(const QString& localIdentifier);
    // "iPhotoVideo://<host>" as it stands; the older "iphoto-videos://<identifier>"
    // becomes "iPhotoVideo://<identifier>". Nothing for other text.
    static std::shared_ptr<KDiPhotoVideoURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    void setString(const QString& string) { m_string = string; }
    QString host() const { return m_host; }

    // Completes at once with the asset's file, or an empty address when the
    // library has no such asset.
    void generateURLWithCompletion(URLCompletion completion) override;

    std::shared_ptr<photos::Asset> getAsset() const;

private:
    template <class Address>
    static std::shared_ptr<KDiPhotoVideoURL> fromAddress(const Address& address);
    KDiPhotoVideoURL() = default;

    QString m_string;
    QString m_host;
};
