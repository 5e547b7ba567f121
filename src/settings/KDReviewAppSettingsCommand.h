#pragma once

#include "settings/KDSettingsCommand.h"

class QUrl;

// "Review App": opens the application's review page in the browser.
class KDReviewAppSettingsCommand : public KDSettingsCommand {
public:
    explicit KDReviewAppSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    // The user-defaults key of the review page's address (preset by the
    // general default settings) and the address itself.
    static QString reviewPageKey(); // "KDGeneralSettingsReviewPageKey"
    static QUrl reviewPageURL();

    void execute(ui::ViewController* screen) override;
};
