#include "browser/KDListViewElement.h"

#include "model/KNCoverArt.h"

#include <mutex>

KDListViewElement::KDListViewElement(const QString& name, const QString& details, const QString& icon,
                                     KNCoverArtPtr coverArt, KDMediaInfoPtr mediaInfo, const QString& cellClass,
                                     bool canBeUnsupported, KDCommandPtr command, QList<KDCommandPtr> extraCommands)
    : m_name(name)
    , m_details(details)
    , m_icon(icon)
    , m_coverArt(std::move(coverArt))
    , m_mediaInfo(std::move(mediaInfo))
    , m_cellClass(cellClass)
    , m_canBeUnsupported(canBeUnsupported)
    , m_command(std::move(command))
    , m_extraCommands(std::move(extraCommands))
{
}

KDListViewElement::~KDListViewElement() = default;

KNCoverArtPtr KDListViewElement::coverArt() const
{
    if (!m_coverURL)
        return m_coverArt;
    // One lock for every row: covers are asked for a few rows at a time, by
    // the cells on screen, and a row stays copyable.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    if (!m_coverArt)
        m_coverArt = KNCoverArt::coverWithUrl(m_coverURL);
    return m_coverArt;
}
