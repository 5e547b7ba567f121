#pragma once

#include "platform/ui/ViewController.h"
#include "viewer/ZGPhotoBrowser.h"

class QCheckBox;
class QComboBox;

// The slideshow's options screen: the delay ("Play Each Slide For"), Repeat
// and Shuffle, stored in KDImagePlayerSettings as they change, and Start /
// Cancel. When the screen goes away, however it was closed, the completion
// runs once with (Start pressed, repeat, shuffle, delay) read from the
// settings.
class KDSlideshowOptionsController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDSlideshowOptionsController(ZGSlideshowOptionsProvider::Completion completion,
                                          QObject* parent = nullptr);
    ~KDSlideshowOptionsController() override;

    void onStart();
    void onCancel();
    QComboBox* delayBox() const { return m_delay; }
    QCheckBox* repeatBox() const { return m_repeat; }
    QCheckBox* shuffleBox() const { return m_shuffle; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    QWidget* loadView() override;

private:
    void finish();

    ZGSlideshowOptionsProvider::Completion m_completion;
    bool m_playButtonPressed = false;
    QComboBox* m_delay = nullptr;
    QCheckBox* m_repeat = nullptr;
    QCheckBox* m_shuffle = nullptr;
};

class KDSlideshowOptionsProvider : public ZGSlideshowOptionsProvider {
public:
    ui::ViewController* controllerWithCompletion(Completion completion) override;
};
