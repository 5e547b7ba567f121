#pragma once

#include "access/KDCustomServer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

// The add and edit screen of a manual SMB or FTP server: host, user,
// password and description. Save refuses a host that is empty once its
// scheme or slashes are removed ("Host field can't be empty"), otherwise
// adds or updates the server in the store and closes the popover. Cancel
// goes back to the "Add Server" list when adding and closes the popover when
// editing (Escape does the same). The popover does not close on a click
// outside it. Return moves from host to user to password to description, and
// in the last field presses Save, the form's default button.
// A desktop has no on-screen keyboard: the focused field is scrolled into
// view instead.
class KDAddSMBFTPServerViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDAddSMBFTPServerViewController(QObject* parent = nullptr);

    // KDCustomServerTypeSMB or KDCustomServerTypeFTP, used when adding.
    qint32 serverType() const { return m_serverType; }
    void setServerType(qint32 type) { m_serverType = type; }
    // The server being edited; none when adding. Set before the view loads.
    KDCustomServerPtr server() const { return m_server; }
    void setServer(const KDCustomServerPtr& server) { m_server = server; }

    QLineEdit* hostField() const { return m_hostField; }
    QLineEdit* userField() const { return m_userField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLineEdit* descriptionField() const { return m_descriptionField; }
    ui::Label* hostLabel() const { return m_hostLabel; }
    ui::Label* hostNote() const { return m_hostNote; }
    QAbstractButton* saveButton() const { return m_saveButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }

    void save();
    void dismiss();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Closes the navigation popover the screen is in.
    void closePopover();

    qint32 m_serverType = KDCustomServerTypeSMB;
    KDCustomServerPtr m_server;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_contentView;
    QPointer<ui::Label> m_hostLabel;
    QPointer<ui::Label> m_hostNote;
    QPointer<ui::Label> m_userLabel;
    QPointer<ui::Label> m_passwordLabel;
    QPointer<ui::Label> m_descriptionLabel;
    QPointer<QLineEdit> m_hostField;
    QPointer<QLineEdit> m_userField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QLineEdit> m_descriptionField;
    QPointer<QAbstractButton> m_saveButton;
    QPointer<QAbstractButton> m_cancelButton;
};
