#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace ui {
class ViewController;
}

// Lets the user pick a picture for the background: a file dialog for
// pictures (the desktop's photo picker); the picked picture is stored through
// KDBackgrounder::setBackgroundImage.
class KDPickBackgroundFromGallery {
public:
    // Keys of the picker's result.
    static constexpr const char* EditedImageKey = "UIImagePickerControllerEditedImage";
    static constexpr const char* OriginalImageKey = "UIImagePickerControllerOriginalImage";

    // Asks the user for a picture file; returns its path, or a null string
    // when the user cancelled. The default shows a QFileDialog for pictures
    // over `parent`; tests install a scripted one (an empty function restores
    // the default).
    using Picker = std::function<QString(QWidget* parent)>;
    static void setPicker(Picker picker);

    KDPickBackgroundFromGallery();
    ~KDPickBackgroundFromGallery();

    // Shows the picker from `presenter` (the settings screen's navigation
    // controller) and hands its result to didFinishPickingMediaWithInfo.
    void present(ui::ViewController* presenter);

    // Stores the edited picture of `info`, else the original one, when it is
    // an image; anything else changes nothing.
    void didFinishPickingMediaWithInfo(const QVariantMap& info);
    void didCancel() {}
};
