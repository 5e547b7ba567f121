/*
 * Assembles the player's settings panels as tabs, presents them in a popover or sheet, and tells a
 * delegate when the panel is dismissed. The constructor records the subtitle encoding and network
 * caching, wraps each panel in a navigation controller and fixes the tab order. viewDidLoad()
 * makes one button per tab in that same order, so a button's position is its tab index. Later
 * selections and size changes go through viewDidLayoutSubviews(), which places the bar and the
 * shown panel. On dismissal the current settings are compared with the recorded ones to say
 * whether a restart is needed.
 */
#include "player/video/KDVLCSettingsController.h"

#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Symbols.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCControlsSettingsViewController.h"
#include "player/video/KDVLCNetworkSettingsViewController.h"
#include "player/video/KDVLCSettingsControllerDelegate.h"
#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KDVLCVideoSettingsViewController.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace {

// The tab bar under the panels.
class TabBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(248, 248, 248));
        p.fillRect(QRect(0, 0, width(), 1), QColor(200, 200, 200));
    }
};

// The widths of the tabs along a bar `width` wide: each as wide as its icon
// and title need, with the room left shared equally; where the bar is too
// narrow for that, in proportion to what each needs.
QList<int> tabWidths(const QList<QAbstractButton*>& tabs, int width)
{
    // Sums are kept in 64 bits so that the products below do not overflow.
    QList<qint64> needs;
    qint64 needed = 0;
    for (const QAbstractButton* tab : tabs) {
        // At least 1 each, so needed is above zero whenever the loop below divides by it.
        needs.append(std::max(1, tab->sizeHint().width()));
        needed += needs.last();
    }
    const qint64 count = needs.size();
    QList<int> widths;
    qint64 reached = 0; // the right edge of the tabs so far, as needed
    int previous = 0;
    for (qint64 i = 0; i < count; ++i) {
        reached += needs.at(i);
        // Right edges are rounded rather than widths, so rounding errors do not add up and the
        // last tab ends exactly at width. Needs of 60 and 40 in a bar of 130 give edges 75 and
        // 130, hence widths 75 and 55; in a bar of 50 they give edges 30 and 50, hence 30 and 20.
        const int edge = needed <= width ? int(reached + (width - needed) * (i + 1) / count)
                                         : int(reached * width / needed);
        widths.append(edge - previous);
        previous = edge;
    }
    return widths;
}

} // namespace

KDVLCSettingsController::KDVLCSettingsController(const QList<KNVLCVideoPlayerTrackPtr>& audioTracks,
                                                 KNVLCVideoPlayerTrackPtr currentAudioTrack,
                                                 const QList<KNVLCVideoPlayerTrackPtr>& subtitlesTracks,
                                                 KNVLCVideoPlayerTrackPtr currentSubtitlesTrack,
                                                 const QList<KNVLCVideoPlayerChapterPtr>& chapters,
                                                 KNVLCVideoPlayerChapterPtr currentChapter, int selectedIndex,
                                                 QObject* parent)
    : ui::TabBarController(parent)
    , m_cachedEncoding(KNVideoPlayerSettings::subtitlesEncoding())
    , m_cachedNetworkCaching(KNVideoPlayerSettings::networkCaching())
{
    m_audioSettingsController = new KDVLCAudioSettingsViewController(audioTracks, currentAudioTrack, subtitlesTracks,
                                                                     currentSubtitlesTrack);
    m_chaptersSettingsController = KDVLCChaptersSettingsViewController::create(chapters, currentChapter);

    QList<ui::ViewController*> tabs;
    tabs.append(new ui::NavigationController(m_audioSettingsController));
    // create() can return null, and then there is no chapters tab.
    if (m_chaptersSettingsController)
        tabs.append(new ui::NavigationController(m_chaptersSettingsController));
    tabs.append(new ui::NavigationController(new KDVLCVideoSettingsViewController));
    tabs.append(new ui::NavigationController(new KDVLCControlsSettingsViewController));
    tabs.append(new ui::NavigationController(new KDVLCNetworkSettingsViewController));
    setViewControllers(tabs);
    // Passed on unchanged: without a chapters tab the later tabs sit one place earlier.
    setSelectedIndex(selectedIndex);

    setModalPresentationStyle(ModalPresentationStyle::Popover);
    // This strip below the tab bar is left free by viewDidLayoutSubviews(), which moves the bar up
    // by it.
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad)
        m_bottomSafeArea = 12;
}

KDVLCSettingsController::~KDVLCSettingsController() = default;

KDVLCSettingsControllerDelegate* KDVLCSettingsController::settingsDelegate() const
{
    // A delegate that is a QObject is held weakly.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void KDVLCSettingsController::setSettingsDelegate(KDVLCSettingsControllerDelegate* delegate)
{
    m_delegate = delegate;
    // The cast finds out whether the delegate can be tracked. One that is not a QObject is kept as
    // a plain pointer, so it must outlive this controller or be replaced by null before it goes.
    QObject* object = dynamic_cast<QObject*>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

bool KDVLCSettingsController::restartNeeded() const
{
    // Compared with the values at construction, so a setting that was changed and then put back
    // needs no restart.
    return KNVideoPlayerSettings::subtitlesEncoding().value != m_cachedEncoding.value
        || KNVideoPlayerSettings::networkCaching() != m_cachedNetworkCaching;
}

QSizeF KDVLCSettingsController::preferredContentSize() const
{
    return QSizeF(370, 550);
}

ui::ViewController::ModalPresentationStyle KDVLCSettingsController::presentationStyleForPresentation() const
{
    // No adaptation is asked for: on the phone idiom (compact width) the
    // platform's own adaptation of a popover, a sheet, applies.
    const ModalPresentationStyle style = modalPresentationStyle();
    if (style == ModalPresentationStyle::Popover && ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone)
        return ModalPresentationStyle::FormSheet;
    return style;
}

void KDVLCSettingsController::present(ui::ViewController* from, QWidget* sourceView)
{
    if (!from)
        return;
    setModalPresentationStyle(ModalPresentationStyle::Popover);
    ui::PopoverPresentationController* popover = popoverPresentationController();
    popover->setSourceView(sourceView);
    // The popover points at the whole source view, in that view's own coordinates.
    popover->setSourceRect(sourceView ? QRectF(sourceView->rect()) : QRectF());
    from->presentViewController(this, true);
}

void KDVLCSettingsController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    m_tabBar = new TabBar(view());
    const QList<ui::ViewController*> tabs = viewControllers();
    for (int i = 0; i < tabs.size(); ++i) {
        auto* nav = qobject_cast<ui::NavigationController*>(tabs.at(i));
        // The panel's chrome belongs to the controller inside the navigation controller, so the
        // tab is unwrapped first. An empty navigation controller, or a tab of another kind, stands
        // for itself.
        ui::ViewController* root = nav && !nav->viewControllers().isEmpty() ? nav->viewControllers().first()
                                                                           : tabs.at(i);
        KDVLCSettingsPanelChrome* chrome = KDVLCSettingsPanelChrome::of(root);
        // The panel's own title is the fallback where the chrome has no tab title.
        const QString title = chrome && !chrome->tabTitle().isEmpty() ? chrome->tabTitle() : root->title();
        auto* button = new QToolButton(m_tabBar);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setCheckable(true);
        // "&" is shown as such, not taken as a shortcut mark.
        button->setText(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")));
        if (chrome && !chrome->tabSymbol().isEmpty()) {
            const QImage image = ui::Symbols::image(chrome->tabSymbol(), QColor(Qt::black), 22);
            if (!image.isNull())
                button->setIcon(QIcon(QPixmap::fromImage(image)));
        }
        // The index is captured by value and stays right as long as the list of tabs is not
        // changed after this point.
        connect(button, &QToolButton::clicked, this, [this, i] {
            setSelectedIndex(i);
            // A click toggles a checkable button, so a click on the tab already shown would
            // uncheck it. Setting the checks from selectedIndex() again undoes that.
            updateTabBar();
            // The panel now shown may not have been sized yet, or only for an earlier size of this
            // view.
            viewDidLayoutSubviews();
        });
        m_tabButtons.append(button);
    }
    updateTabBar();
    viewDidLayoutSubviews();
}

void KDVLCSettingsController::updateTabBar()
{
    const int selected = selectedIndex();
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        // setChecked() does not emit clicked(), so this does not lead back into the click handler.
        m_tabButtons.at(i)->setChecked(i == selected);
        // The tab's own navigation controller may have been shown full size.
    }
}

void KDVLCSettingsController::viewDidLayoutSubviews()
{
    ui::TabBarController::viewDidLayoutSubviews();
    // A layout pass can come before viewDidLoad() has made the bar.
    if (!m_tabBar)
        return;
    const QRect bounds = view()->rect();
    // Clamped at 0 for a view lower than the bar and the strip below it, which leaves the panel no
    // height.
    const int barTop = std::max(0, bounds.height() - int(kTabBarHeight) - int(m_bottomSafeArea));
    m_tabBar->setGeometry(0, barTop, bounds.width(), int(kTabBarHeight));
    // Keeps the bar above a panel view that was added to this view after it.
    m_tabBar->raise();
    const QList<int> widths = tabWidths(m_tabButtons, bounds.width());
    for (int i = 0, x = 0; i < widths.size(); ++i) {
        // Buttons start one pixel down so that they do not cover the line TabBar draws along its
        // top edge.
        m_tabButtons.at(i)->setGeometry(x, 1, widths.at(i), int(kTabBarHeight) - 1);
        x += widths.at(i);
    }
    // Only a view that is already loaded and sits directly in this one is sized. The loaded check
    // comes first so that view() is not what loads it, and a view hosted elsewhere keeps its
    // geometry.
    if (ui::ViewController* shown = selectedViewController(); shown && shown->isViewLoaded()
        && shown->view()->parentWidget() == view())
        shown->view()->setGeometry(0, 0, bounds.width(), barTop);
    updateTabBar();
}

void KDVLCSettingsController::viewWillDisappear(bool animated)
{
    ui::TabBarController::viewWillDisappear(animated);
    const bool needsRestart = restartNeeded();
    // Only a dismissal of the panel itself reports: while it presents
    // something over itself it is merely covered.
    const bool dismissed = isBeingPresented() && !presentedViewController();
    // m_reported limits the report to one for the life of this controller, even if it disappears
    // again.
    if (!dismissed || m_reported)
        return;
    KDVLCSettingsControllerDelegate* delegate = settingsDelegate();
    // The flag is still unset here, so a dismissal without a delegate does not use up the one
    // report.
    if (!delegate)
        return;
    // Set before the call, so that a delegate whose reaction makes the panel disappear again is
    // not called a second time.
    m_reported = true;
    // The index counts the tabs as they were built, so without chapters the later panels report
    // one less.
    delegate->settingsControllerDidFinish(this, needsRestart, selectedIndex());
}
