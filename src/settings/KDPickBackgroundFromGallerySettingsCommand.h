#pragma once

#include "settings/KDSettingsCommand.h"

#include <memory>

class KDPickBackgroundFromGallery;

// "Select From Gallery": lets the user pick a picture for the background
// (nothing happens outside a navigation controller).
class KDPickBackgroundFromGallerySettingsCommand : public KDSettingsCommand {
public:
    KDPickBackgroundFromGallerySettingsCommand();
    ~KDPickBackgroundFromGallerySettingsCommand() override;

    // The picker of the last run, kept while it is shown.
    KDPickBackgroundFromGallery* picker() const { return m_picker.get(); }

    void execute(ui::ViewController* screen) override;

private:
    std::unique_ptr<KDPickBackgroundFromGallery> m_picker;
};
