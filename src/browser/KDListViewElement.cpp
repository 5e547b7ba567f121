#include "browser/KDListViewElement.h"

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

std::shared_ptr<KDListViewElement> KDListViewElement::elementWithName(const QString& name, const QString& icon,
                                                                      KDMediaInfoPtr mediaInfo,
                                                                      const QString& cellClass, KDCommandPtr command)
{
    return std::make_shared<KDListViewElement>(name, QString(), icon, nullptr, std::move(mediaInfo), cellClass, false,
                                               std::move(command), QList<KDCommandPtr>());
}

std::shared_ptr<KDListViewElement> KDListViewElement::elementWithName(const QString& name, const QString& icon,
                                                                      bool canBeUnsupported, KNCoverArtPtr coverArt,
                                                                      KDMediaInfoPtr mediaInfo,
                                                                      const QString& cellClass, KDCommandPtr command,
                                                                      QList<KDCommandPtr> extraCommands)
{
    return std::make_shared<KDListViewElement>(name, QString(), icon, std::move(coverArt), std::move(mediaInfo),
                                               cellClass, canBeUnsupported, std::move(command),
                                               std::move(extraCommands));
}

std::shared_ptr<KDListViewElement> KDListViewElement::elementWithName(const QString& name, const QString& details,
                                                                      const QString& icon, bool canBeUnsupported,
                                                                      KNCoverArtPtr coverArt, KDMediaInfoPtr mediaInfo,
                                                                      const QString& cellClass, KDCommandPtr command,
                                                                      QList<KDCommandPtr> extraCommands)
{
    return std::make_shared<KDListViewElement>(name, details, icon, std::move(coverArt), std::move(mediaInfo),
                                               cellClass, canBeUnsupported, std::move(command),
                                               std::move(extraCommands));
}
