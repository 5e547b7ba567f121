#pragma once

#include "viewer/ZGPhoto.h"

// Gives the picture browser the address of any playable-URL object.
class KDImagePlayerURL : public ZGDynamicURL {
public:
    static std::shared_ptr<KDImagePlayerURL> urlWithURL(const KNURLPtr& url);
    KNURLPtr url() const { return m_url; }
    // Forwards the completion unchanged to the wrapped object.
    void generateURLWithCompletion(KNURL::URLCompletion completion) override;

private:
    KNURLPtr m_url;
};
