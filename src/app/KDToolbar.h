#pragma once

#include <QPointer>
#include <QWidget>

namespace foundation {
struct Notification;
}
namespace ui {
class ViewController;
}
class KDToolbarButton;

// The bar at the bottom of the main screen: Home, Music Player, Downloads and
// File Manager packed from the left, Play On and Settings from the right,
// each a KDToolbarButton centred in the top 44 points. Buttons drop their
// labels when the bar is too narrow. The Play On button shows the current
// playback target ("KDRendererSettingsInfoUpdatedNotification"). While the
// last screen the bar presented is on screen, every button does nothing.
// One instance for the process; main thread only.
class KDToolbar : public QWidget {
    Q_OBJECT
public:
    // The one toolbar, created on first use (initial frame 0, 0, 768, 44).
    static KDToolbar* shared();

    ~KDToolbar() override;

    KDToolbarButton* homeButton() const { return m_homeButton; }
    KDToolbarButton* musicButton() const { return m_musicButton; }
    KDToolbarButton* downloadsButton() const { return m_downloadsButton; }
    KDToolbarButton* fileManagerButton() const { return m_fileManagerButton; }
    KDToolbarButton* renderersButton() const { return m_renderersButton; }
    KDToolbarButton* settingButton() const { return m_settingButton; }

    // The last screen the bar presented (weak).
    ui::ViewController* currentController() const;
    // True while that screen's view is loaded and shown in a window.
    bool currentControllerVisible() const;

    void enableHomeButton(bool enabled);
    // The buttons Tab stops at, in the bar's order: the enabled ones shown.
    QList<QWidget*> tabStops() const;

    // The safe-area insets at the left and right edges (0 on the desktop).
    qreal safeAreaLeftInset() const { return m_leftInset; }
    qreal safeAreaRightInset() const { return m_rightInset; }
    void setSafeAreaInsets(qreal left, qreal right);

    // Positions the buttons for the current width (after updateLabelsVisibility).
    void layoutSubviews();
    // Gives every button its labels, then takes them away in a fixed order
    // until the bar is wider than it needs.
    void updateLabelsVisibility();
    // The width the bar needs: both insets + 92 + the buttons' widths.
    qreal calculateCurrentSize() const;
    // A new background view: black at 20 %, a half-point white line on top.
    QWidget* backgroundView();

    void showMusicPlayer();
    void showDownloader();
    void goHome();
    void showFileManager();
    void showRenderers();
    void showSettings();

    // Shows the target of the notification (a KDRendererPtr value) or, with
    // none, this device's kind.
    void updateRendererName(const foundation::Notification& notification);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KDToolbar();

    // Presents a navigation controller with `root` as a popover anchored at
    // the button's icon, from the top-most controller.
    void presentInPopover(ui::ViewController* root, KDToolbarButton* button);

    QWidget* m_background = nullptr;
    KDToolbarButton* m_homeButton = nullptr;
    KDToolbarButton* m_musicButton = nullptr;
    KDToolbarButton* m_downloadsButton = nullptr;
    KDToolbarButton* m_fileManagerButton = nullptr;
    KDToolbarButton* m_renderersButton = nullptr;
    KDToolbarButton* m_settingButton = nullptr;
    QPointer<ui::ViewController> m_currentController;
    qreal m_leftInset = 0;
    qreal m_rightInset = 0;
};
