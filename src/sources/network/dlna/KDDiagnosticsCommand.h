#pragma once

#include "access/dlna/KDDLNADiagnosticsMarker.h"
#include "browser/KDCommand.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <memory>

// The "Diagnostics" extra command of media-server rows: acts on one row
// (type 2) and stands for one object of one server. executeWithMedia()
// presents, from the top-most screen, a KDDiagnosticsController for that
// object inside a navigation controller.
class KDDiagnosticsCommand : public KDCommand, public KDDLNADiagnosticsMarker {
public:
    KDDiagnosticsCommand();

    static std::shared_ptr<KDDiagnosticsCommand> commandWithServerID(const QString& serverID, const QString& objectID);

    QString serverID() const { return m_serverID; }
    QString objectID() const { return m_objectID; }

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

private:
    QString m_serverID;
    QString m_objectID;
};

using KDDiagnosticsCommandPtr = std::shared_ptr<KDDiagnosticsCommand>;

// What a media server answers when asked for one object's metadata, as raw
// text (or "Server has gone away", "Timeout", "Empty"). The text is read on
// a background thread (blocking up to the DLNA browser's time limit); until
// it arrives a spinner turns and the action button is disabled. The action
// copies the text to the clipboard and offers to save it as a .txt file.
class KDDiagnosticsController : public ui::ViewController {
    Q_OBJECT
public:
    KDDiagnosticsController(const QString& serverID, const QString& objectID, QObject* parent = nullptr);

    QString serverID() const { return m_serverID; }
    QString objectID() const { return m_objectID; }
    QPlainTextEdit* textView() const { return m_textView; }
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    QAbstractButton* doneButton() const { return m_doneButton; }
    QAbstractButton* actionButton() const { return m_actionButton; }

    void doneButtonPressed();
    void actionButtonPressed();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void loadInfo();
    void showInfo(const QString& text);

    QString m_serverID;
    QString m_objectID;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<ui::ActivityIndicator> m_activityIndicator;
    QPointer<QAbstractButton> m_doneButton;
    QPointer<QAbstractButton> m_actionButton;
};
