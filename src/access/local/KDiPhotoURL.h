#pragma once

#include "model/KNURL.h"

#include <memory>

namespace photos {
class Asset;
}

// A picture of the Photos library, named by the asset's local identifier:
// "iPhoto://<identifier>" with the identifier percent-encoded as a host.
class KDiPhotoURL : public virtual KNURL {
public:
    // Nothing for an empty identifier.
    static std::shared_ptr<KDiPhotoURL> initWithIPhotoID(const QString& localIdentifier);
    // "iPhoto://<host>" as it stands; the older "%iPhoto%/<identifier>" and
    // "iphoto-library://<identifier>" become "iPhoto://<identifier>".
    // Nothing for other text.
    static std::shared_ptr<KDiPhotoURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    void setString(const QString& string) { m_string = string; }
    // The local identifier the address carries (decoded).
    QString host() const { return m_host; }

    // Completes at once with the asset's file, or an empty address when the
    // library has no such asset.
    void generateURLWithCompletion(URLCompletion completion) override;

    // The asset whose local identifier is the host, or nullptr.
    std::shared_ptr<photos::Asset> getAsset() const;

protected:
    KDiPhotoURL() = default;
    bool setUpWithIPhotoID(const QString& localIdentifier);
    bool setUpWithString(const QString& string);

private:
    QString m_string;
    QString m_host;
};
