#pragma once

#include "access/dlna/KDFakeDLNAServer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

// The add and edit screen of a media server entered by hand: a name (for
// the settings list only) and the address of the server's device
// description. Save checks the fields (name, then address, then an http://
// or https:// prefix), stores the record, asks the settings screens to
// reload and pops the screen; Cancel pops it storing nothing. "Copy info
// from the listed DLNA server" fills both fields from a discovered server.
class KDAddDLNAServerViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDAddDLNAServerViewController(QObject* parent = nullptr);

    // The record being edited; none when adding. Set before the view loads.
    KDFakeDLNAServerPtr server() const { return m_server; }
    void setServer(const KDFakeDLNAServerPtr& server) { m_server = server; }

    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* urlField() const { return m_urlField; }
    QAbstractButton* cloneButton() const { return m_cloneButton; }
    QAbstractButton* saveButton() const { return m_saveButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }

    void save();
    void dismiss();
    void cloneServerInfo(QAbstractButton* sender);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    KDFakeDLNAServerPtr m_server;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_contentView;
    QPointer<ui::Label> m_nameLabel;
    QPointer<ui::Label> m_nameNote;
    QPointer<QLineEdit> m_nameField;
    QPointer<ui::Label> m_urlLabel;
    QPointer<ui::Label> m_urlNote;
    QPointer<QLineEdit> m_urlField;
    QPointer<QAbstractButton> m_cloneButton;
    QPointer<QAbstractButton> m_saveButton;
    QPointer<QAbstractButton> m_cancelButton;
};
