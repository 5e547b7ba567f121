#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <functional>
#include <memory>

// "✏️ Description" on a cloud account's row of the servers screen: an alert
// titled "Description" with one text field holding getDescription()'s text,
// "Cancel" and "Save". Save with text calls setDescription(text); with an
// empty field setDescription(null), which removes the description. The
// alert's actions hold the command weakly. Main thread only.
class KDClouServerChangeDescriptionCommand : public KDCommand {
public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString& description)>;

    KDClouServerChangeDescriptionCommand(Getter getDescription, Setter setDescription); // type 2

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

    // What Save does with the field's text.
    void save(const QString& text);

private:
    Getter m_getDescription;
    Setter m_setDescription;
};
