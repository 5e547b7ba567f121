#pragma once

#include "browser/KDCommand.h"

#include <QString>
#include <QStringList>

#include <memory>

// "Open Network Stream" on the servers screen: a small form sheet in which
// the user types a stream address, or picks one opened before, and the
// address plays in the engine video player. The addresses opened before are
// kept under "KDOpenNetworkStreamHistoryKey", newest first, without
// duplicates, without the user name and password an address may carry.
class KDOpenNetworkStreamCommand : public KDCommand {
public:
    KDOpenNetworkStreamCommand(); // type 3, "Play"

    static std::shared_ptr<KDOpenNetworkStreamCommand> command();

    static QString historyKey(); // "KDOpenNetworkStreamHistoryKey"
    // The stored history; empty when absent or not an array of texts.
    static QStringList history();
    static void setHistory(const QStringList& history);
    // The address text without "user:password@"; other text as typed.
    static QString historyTextForAddress(const QString& text);

    // Presents the form on the top screen; nothing without one.
    void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView) override;
    using KDCommand::executeWithMedia;
};
