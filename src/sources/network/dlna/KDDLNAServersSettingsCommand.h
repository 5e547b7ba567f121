#pragma once

#include "access/dlna/KDFakeDLNAServer.h"
#include "settings/KDSettingsCommand.h"

// "Remote Access": the screen of the media servers entered by hand
// (KDDLNAServersSettingsViewController). One section: an "Add" row, then one
// row per stored server (name, description address) offering Edit and
// Delete; the section's title is the help text shown in its footer.
class KDDLNAServersSettingsCommand : public KDSettingsCommand {
public:
    explicit KDDLNAServersSettingsCommand(
        Type type = Type::Load, const QString& uiClass = QStringLiteral("KDDLNAServersSettingsViewController"));

    // The address of the help page about remote access named in the footer.
    static QString helpPageAddress();

    QList<KDSettingsSectionPtr> sections() override;
};

// "Add": pushes an empty KDAddDLNAServerViewController.
class KDAddDLNAServerSettingsCommand : public KDSettingsCommand {
public:
    KDAddDLNAServerSettingsCommand();
    void execute(ui::ViewController* screen) override;
};

// "Edit": pushes a KDAddDLNAServerViewController for the record.
class KDEditDLNAServerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDEditDLNAServerSettingsCommand(const KDFakeDLNAServerPtr& server);
    KDFakeDLNAServerPtr server() const { return m_server; }
    void execute(ui::ViewController* screen) override;

private:
    KDFakeDLNAServerPtr m_server;
};

// "Delete": asks "Delete "<name>"?", then removes the record.
class KDDeleteDLNAServerSettingsCommand : public KDSettingsCommand {
public:
    explicit KDDeleteDLNAServerSettingsCommand(const KDFakeDLNAServerPtr& server);
    KDFakeDLNAServerPtr server() const { return m_server; }
    void execute(ui::ViewController* screen) override;

private:
    KDFakeDLNAServerPtr m_server;
};
