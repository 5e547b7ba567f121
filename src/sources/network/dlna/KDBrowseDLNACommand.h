#pragma once

#include "browser/KDCommand.h"
#include "platform/ui/AlertController.h"

#include <QPointer>
#include <QString>

#include <memory>

// Opens a folder of a media server as a list in the next column. The server
// is found by its UUID, or by its name when the command has no UUID (folders
// kept in favourites and history); a server that is not online is waited
// for while the servers are searched again.
class KDBrowseDLNACommand : public KDCommand {
public:
    KDBrowseDLNACommand(); // type 1, "Open"

    // `folderUuid`: the ContentDirectory object id ("0" is the root);
    // `fullPath`: the display path of the folder, null at the root.
    static std::shared_ptr<KDBrowseDLNACommand> commandWithServerName(const QString& serverName,
                                                                      const QString& serverUuid,
                                                                      const QString& folderUuid,
                                                                      const QString& fullPath);

    QString serverName() const { return m_serverName; }
    QString serverUuid() const { return m_serverUuid; }
    QString folderUuid() const { return m_folderUuid; }
    QString fullPath() const { return m_fullPath; }
    // A folder kept in favourites or history: its id may name another
    // object since the server renumbered, so the list first asks the server
    // for the folder's title (see KDBrowseDLNALoader::setChecksTitle).
    bool checksTitle() const { return m_checksTitle; }
    void setChecksTitle(bool checks) { m_checksTitle = checks; }
    // A favourite's folder (see KDBrowseDLNALoader::setFixAliasOffered).
    bool fixAliasOffered() const { return m_fixAliasOffered; }
    void setFixAliasOffered(bool offered) { m_fixAliasOffered = offered; }

    // Calls `block` once the server is known online.
    void executeAndLoadWithMedia(const KDMediaInfoPtr& media,
                                 std::function<void(const QVariant& userInfo)> block) override;
    // A KDPlainCollectionViewHolder over a new KDBrowseDLNALoader; logs
    // "browse_server" / "dlna" first.
    QWidget* controllerWithFrame(const QRectF& frame, const QVariant& userInfo) override;
    using KDCommand::controllerWithFrame;

    // Whether the server is online (found by name first when there is no
    // UUID, which is then kept); calls `block` when it is. Otherwise shows
    // "Server not found" when `showError`.
    bool checkServerWithBlock(const std::function<void(const QVariant&)>& block, bool showError);
    // Shows "Server '…' is not available" while the servers are searched
    // again, and ends at the first of: "Cancel" (nothing opens), the server
    // announced (opens), the wait's end (opens, or "Server not found").
    void refreshWithBlock(const std::function<void(const QVariant&)>& block);

    // How long an absent server is waited for (5000 ms unless set; 0 resets).
    static void setServerWaitLimit(int milliseconds);

private:
    QString m_serverName;
    QString m_serverUuid;
    QString m_folderUuid;
    QString m_fullPath;
    bool m_checksTitle = false;
    bool m_fixAliasOffered = false;
};

// The search row of a server's root: asks for a text, then lists the
// server's objects whose titles contain it.
class KDSearchDLNACommand : public KDCommand {
public:
    KDSearchDLNACommand(); // type 1, "Search"

    static std::shared_ptr<KDSearchDLNACommand> commandWithServerName(const QString& serverName,
                                                                      const QString& serverUuid);

    QString serverName() const { return m_serverName; }
    QString serverUuid() const { return m_serverUuid; }

    // Shows the prompt "Search on server"; a non-empty text calls `block`
    // with {"SearchString": text}.
    void executeAndLoadWithMedia(const KDMediaInfoPtr& media,
                                 std::function<void(const QVariant& userInfo)> block) override;
    // A KDPlainCollectionViewHolder over a search loader for the text under
    // "SearchString" of `userInfo`.
    QWidget* controllerWithFrame(const QRectF& frame, const QVariant& userInfo) override;
    using KDCommand::controllerWithFrame;

    // The prompt's "Search" (or its return key): closes the prompt, then
    // opens the results unless `text` is empty.
    void onSearch(const QString& text);
    // The prompt while it is shown.
    ui::AlertController* alert() const { return m_alert; }

private:
    QString m_serverName;
    QString m_serverUuid;
    QPointer<ui::AlertController> m_alert;
    std::function<void(const QVariant&)> m_callbackBlock;
};
