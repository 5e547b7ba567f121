/*
 * Gives the base command a localized "Open" title and inert run methods, so a subclass overrides
 * just the calls its type leads to, and builds the record that ties a play request to its media
 * type and renderer.
 */
#include "browser/KDCommand.h"

#include "platform/foundation/Localization.h"

KDCommand::KDCommand()
    : m_name(foundation::localized("Open"))
{
}

KDCommand::~KDCommand() = default;

QWidget* KDCommand::controllerWithFrame(const QRectF&)
{
    return nullptr;
}

QWidget* KDCommand::controllerWithFrame(const QRectF&, const QVariant&)
{
    return nullptr;
}

void KDCommand::executeWithMedia(const KDMediaInfoPtr&) {}

void KDCommand::executeWithMedia(const KDMediaInfoPtr&, QWidget*) {}

void KDCommand::executeWithArray(const QList<KDMediaInfoPtr>&) {}

void KDCommand::executeAndLoadWithMedia(const KDMediaInfoPtr&, std::function<void(const QVariant&)>) {}

void KDCommand::playMediaArray(const QList<KDMediaInfoPtr>&, qsizetype) {}

void KDCommand::addToMediaArray(const QList<KDMediaInfoPtr>&) {}

std::shared_ptr<KDRuntimeInfo> KDRuntimeInfo::runtimeInfoWithCommand(const KDCommandPtr& command, qint32 mediaType,
                                                                     std::shared_ptr<KDRenderer> renderer)
{
    auto info = std::make_shared<KDRuntimeInfo>();
    // Assigned to a weak pointer, so once the last outside owner drops the command, command()
    // returns null and callers have to test it.
    info->m_command = command;
    info->m_mediaType = mediaType;
    info->m_renderer = std::move(renderer);
    return info;
}
