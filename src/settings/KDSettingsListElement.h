#pragma once

#include <QList>
#include <QString>

#include <memory>

class KDSettingsCommand;
using KDSettingsCommandPtr = std::shared_ptr<KDSettingsCommand>;

// One row of a settings table or one cell of a settings grid.
class KDSettingsListElement {
public:
    // Table-cell style codes.
    static constexpr int StyleValue1 = 1;  // detail at the right
    static constexpr int StyleSubtitle = 3; // detail under the name

    // `details` and `icon` may be null strings (none). `selected` and `style`
    // are set afterwards by the code that builds the sections.
    KDSettingsListElement(const QString& name, const QString& details = QString(), const QString& icon = QString(),
                          const KDSettingsCommandPtr& command = nullptr,
                          const QList<KDSettingsCommandPtr>& extraCommands = {});
    ~KDSettingsListElement();

    // May be empty (grid cells without a caption).
    QString name;
    // The detail text; null: none.
    QString details;
    // An icon template resolved by KDIconsManager::create; null: none.
    QString icon;
    // A checkmark (table, Execute entries) or the selection frame (application-icon cell).
    bool selected = false;
    KDSettingsCommandPtr command;
    // Offered in a sheet when the row has no command.
    QList<KDSettingsCommandPtr> extraCommands;
    // StyleValue1, StyleSubtitle; any other value draws as StyleValue1.
    int style = StyleValue1;
};

using KDSettingsListElementPtr = std::shared_ptr<KDSettingsListElement>;
