/*
 * Wraps a playable-URL object as a picture's address source; without one, the completion still
 * runs, with an empty address and token.
 */
#include "viewer/KDImagePlayerURL.h"

std::shared_ptr<KDImagePlayerURL> KDImagePlayerURL::urlWithURL(const KNURLPtr& url)
{
    auto adapter = std::make_shared<KDImagePlayerURL>();
    adapter->m_url = url;
    return adapter;
}

void KDImagePlayerURL::generateURLWithCompletion(KNURL::URLCompletion completion)
{
    if (m_url)
        m_url->generateURLWithCompletion(std::move(completion));
    else
        completion(QUrl(), QString());
}
