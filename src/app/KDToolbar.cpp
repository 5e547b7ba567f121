/*
 * Builds the process-wide bar of six buttons, lays them out in two groups and opens a screen for
 * each tap. Every change of width, insets or playback target ends in layoutSubviews(), which first
 * settles which labels fit and then places the buttons by their resulting widths. The screen
 * actions share one guard, currentControllerVisible(), and four of them go through
 * presentInPopover(), which remembers the presented controller that the guard looks at. Renderer
 * notifications arrive in updateRendererName(), which the constructor also calls once by hand to
 * fill in the first target.
 */
#include "app/KDToolbar.h"

#include "app/KDToolbarButton.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderer.h"
#include "cast/KDRenderersList.h"
#include "cast/KDRenderersViewController.h"
#include "library/KDDownloaderUI.h"
#include "library/KDDownloadsScreenHook.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "settings/KDGeneralSettingsViewController.h"
#include "sources/local/KDFileManager.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

// Space kept free at each edge and between neighbouring buttons.
constexpr qreal kEdge = 16;
constexpr int kGap = 10;
// Buttons are centred in the top 44 points; below is the home-indicator area.
constexpr int kCentreY = 22;
// The fixed part of calculateCurrentSize(): both edges, three gaps on the
// left, one on the right and room between the two groups.
constexpr qreal kFixedWidth = 92;

// The template of a named picture; buttons decode it when they first draw it.
QString namedImage(const char* name)
{
    // The result is a template and not a file path; setIcon() takes it as it is.
    return QStringLiteral("%ResourcesNamed%/") + QLatin1String(name);
}

KDToolbarButton* withIcon(KDToolbarButton* button, const char* name)
{
    button->setIcon(namedImage(name));
    return button;
}

// Black at 20 % with a half-point white line along the top edge.
class KDToolbarBackgroundView : public QWidget {
public:
    explicit KDToolbarBackgroundView(QWidget* parent)
        : QWidget(parent)
    {
        // This view covers the whole bar, so mouse events are passed through it instead of ending
        // here.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.2));
        p.fillRect(QRectF(0, 0, width(), 0.5), Qt::white);
    }
};

QPointer<KDToolbar>& sharedToolbar()
{
    // A QPointer turns null when the widget is destroyed, so shared() then makes a new bar instead
    // of returning a dangling pointer.
    static QPointer<KDToolbar> toolbar;
    return toolbar;
}

// A queued download opens the downloads screen from the bar, as its button
// does; the bar is made on first use.
const bool g_downloadsOpener = (KDDownloadsScreenHook::setOpener([] {
                                    // The opener is registered during static initialisation, but
                                    // the bar, being a widget, is made only when the lambda runs,
                                    // by which time the application object must exist.
                                    if (KDToolbar* toolbar = KDToolbar::shared())
                                        toolbar->showDownloader();
                                }),
                                true);

} // namespace

KDToolbar* KDToolbar::shared()
{
    QPointer<KDToolbar>& toolbar = sharedToolbar();
    if (!toolbar)
        toolbar = new KDToolbar;
    return toolbar;
}

KDToolbar::KDToolbar()
    : QWidget(nullptr)
{
    // The bar is still hidden, so Qt holds the resize event back until it is shown. resizeEvent()
    // can therefore rely on the background and the buttons being there.
    setGeometry(0, 0, 768, 44);
    // Made before the buttons, because Qt stacks later children above earlier ones.
    m_background = backgroundView();

    m_homeButton = withIcon(new KDToolbarButton(QImage(), tr("Home"), [this] { goHome(); }, this), "tbHome");
    m_musicButton = withIcon(new KDToolbarButton(QImage(), tr("Music Player"), [this] { showMusicPlayer(); }, this),
                             "tbMusic");
    m_downloadsButton = withIcon(
        new KDToolbarButton(QImage(), tr("Downloads"), [this] { showDownloader(); }, this), "tbDownloads");
    m_fileManagerButton = withIcon(
        new KDToolbarButton(QImage(), tr("File Manager"), [this] { showFileManager(); }, this), "tvFolder");
    m_renderersButton = withIcon(
        new KDToolbarButton(QImage(), tr("Play On:"), QString(), [this] { showRenderers(); }, this), "tbTV");
    m_settingButton = withIcon(new KDToolbarButton(QImage(), tr("Settings"), [this] { showSettings(); }, this),
                               "tbSettings");
    // Home stays off until enableHomeButton(true) is called.
    m_homeButton->setEnabled(false);

    const QString name = KDRenderersList::rendererSettingsInfoUpdatedNotification();
    foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const foundation::Notification& n) { updateRendererName(n); }, this);
    const KDRendererPtr current = KDRenderersList::shared().currentRenderer();
    // Nothing is posted for the target already in use, so a notification of the same shape is
    // built here and handed straight to the handler. All six buttons must exist by now, since the
    // handler lays out the bar.
    foundation::Notification first;
    first.name = name;
    first.object = current.get();
    first.value = QVariant::fromValue(current);
    updateRendererName(first);

    layoutSubviews();
}

KDToolbar::~KDToolbar()
{
    // The observer was added with this object as its key; left in place, its lambda would call
    // into a destroyed bar.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QWidget* KDToolbar::backgroundView()
{
    auto* view = new KDToolbarBackgroundView(this);
    view->setGeometry(rect());
    return view;
}

void KDToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    layoutSubviews();
}

void KDToolbar::setSafeAreaInsets(qreal left, qreal right)
{
    m_leftInset = left;
    m_rightInset = right;
    layoutSubviews();
}

void KDToolbar::layoutSubviews()
{
    // Must come first: it changes the buttons' widths, which all positions below are computed
    // from.
    updateLabelsVisibility();

    const auto place = [](KDToolbarButton* button, int left) {
        // For a button 32 high the top edge is 22 - 16 = 6.
        button->move(left, kCentreY - button->height() / 2);
    };

    // With no inset, Home starts at 16; if it shows its icon alone (32 wide), Music Player starts
    // at 32 + 10 + 16 = 58.
    int x = int(std::floor(m_leftInset + kEdge));
    place(m_homeButton, x);
    x = m_homeButton->width() + kGap + x;
    place(m_musicButton, x);
    x = m_musicButton->width() + kGap + x;
    place(m_downloadsButton, x);
    x = m_downloadsButton->width() + kGap + x;
    place(m_fileManagerButton, x);

    const int w = width();
    // The right group is measured from the right edge. In a bar 768 wide with both buttons at 32,
    // Settings goes to 768 - 16 - 32 = 720 and Play On to 768 - 58 - 32 = 678.
    const int r = int(std::floor(m_rightInset + kEdge));
    place(m_settingButton, w - r - m_settingButton->width());
    place(m_renderersButton, w - (m_settingButton->width() + kGap + r) - m_renderersButton->width());
}

qreal KDToolbar::calculateCurrentSize() const
{
    // The 92 is made up of 2 x 16 for the edges, 4 x 10 for the gaps and 20 between the groups.
    // With all six buttons at 32 and no insets the bar needs 92 + 192 = 284.
    qreal size = m_leftInset + kFixedWidth + m_rightInset;
    for (const KDToolbarButton* b : {m_homeButton, m_musicButton, m_downloadsButton, m_fileManagerButton,
                                     m_renderersButton, m_settingButton})
        size += b->width();
    return size;
}

// Labels go in three steps, with the needed width measured again after each: first the four left
// buttons together, then Settings, then Play On, so the name of the target stays longest. The
// comparison is strict: a bar exactly as wide as needed still loses labels. Starting with all
// labels on is what brings them back when the bar grows.
void KDToolbar::updateLabelsVisibility()
{
    const qreal w = width();
    for (KDToolbarButton* b : {m_homeButton, m_musicButton, m_downloadsButton, m_fileManagerButton,
                               m_renderersButton, m_settingButton})
        b->setShowLabels(true);
    if (w > calculateCurrentSize())
        return;

    for (KDToolbarButton* b : {m_musicButton, m_downloadsButton, m_homeButton, m_fileManagerButton})
        b->setShowLabels(false);
    if (w > calculateCurrentSize())
        return;

    m_settingButton->setShowLabels(false);
    if (!(w > calculateCurrentSize()))
        m_renderersButton->setShowLabels(false);
}

void KDToolbar::enableHomeButton(bool enabled)
{
    m_homeButton->setEnabled(enabled);
}

QList<QWidget*> KDToolbar::tabStops() const
{
    // isVisible() is also false while a parent is hidden, so a hidden bar yields an empty list.
    QList<QWidget*> stops;
    for (KDToolbarButton* b : {m_homeButton, m_musicButton, m_downloadsButton, m_fileManagerButton,
                               m_renderersButton, m_settingButton})
        if (b->isEnabled() && b->isVisible())
            stops.append(b);
    return stops;
}

ui::ViewController* KDToolbar::currentController() const
{
    return m_currentController.data();
}

bool KDToolbar::currentControllerVisible() const
{
    // The weak pointer is null before the first presentation and after the controller has been
    // deleted; view() is reached only for a view that is already loaded.
    ui::ViewController* controller = m_currentController;
    return controller && controller->isViewLoaded() && controller->view()->isVisible();
}

void KDToolbar::showMusicPlayer()
{
    if (currentControllerVisible())
        return;
    KDMusicPlayerUtils::shared().showMusicPlayer();
}

void KDToolbar::goHome()
{
    if (currentControllerVisible())
        return;
    ui::ViewController* top = KNUtils::topViewController();
    // The method is looked up by name, so any top controller can take part without this class
    // knowing its type. indexOfMethod() finds it only if it is a slot or marked Q_INVOKABLE, and
    // the signature must be spelled exactly so.
    if (!top || top->metaObject()->indexOfMethod("goHome()") < 0)
        return;
    // A direct call: the controller has finished goHome() when this returns.
    QMetaObject::invokeMethod(top, "goHome", Qt::DirectConnection);
}

void KDToolbar::showDownloader()
{
    // Also reached through the downloads opener, so a download queued while a popover is up opens
    // nothing. The guard comes before the new controller is created, so none is left over.
    if (currentControllerVisible())
        return;
    presentInPopover(new KDDownloaderUI, m_downloadsButton);
}

void KDToolbar::showFileManager()
{
    if (currentControllerVisible())
        return;
    presentInPopover(new KDFileManager, m_fileManagerButton);
}

void KDToolbar::showRenderers()
{
    if (currentControllerVisible())
        return;
    presentInPopover(new KDRenderersViewController, m_renderersButton);
}

void KDToolbar::showSettings()
{
    if (currentControllerVisible())
        return;
    presentInPopover(new KDGeneralSettingsViewController, m_settingButton);
}

// Wraps the root in a navigation controller and presents it from the top-most controller. Callers
// hand over the root and keep no pointer to it.
void KDToolbar::presentInPopover(ui::ViewController* root, KDToolbarButton* button)
{
    ui::ViewController* top = KNUtils::topViewController();
    auto* navigation = new ui::NavigationController(root);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    // The preferred size covers the root alone, so the navigation bar's height is added: a root of
    // 320 x 400 asks for 320 x (400 + bar height). An empty size leaves the navigation
    // controller's own preference alone.
    const QSizeF content = root->preferredContentSize();
    if (!content.isEmpty())
        navigation->setPreferredContentSize(
            QSizeF(content.width(), content.height() + ui::NavigationController::NavigationBarHeight));
    ui::PopoverPresentationController* popover = navigation->popoverPresentationController();
    popover->setSourceView(button->imageView());
    popover->setSourceRect(QRectF(button->imageView()->rect()));
    // With nothing to present from, or a refused presentation, the controller is still owned here
    // and has to be deleted. m_currentController is set only after success, so the guard never
    // watches a screen that did not appear.
    if (!top || !top->presentViewController(navigation, true)) {
        delete navigation;
        return;
    }
    m_currentController = navigation;
}

void KDToolbar::updateRendererName(const foundation::Notification& notification)
{
    // A value of another type converts to a null pointer and is treated like no target: the button
    // then names this device.
    const KDRendererPtr renderer = notification.value.value<KDRendererPtr>();
    if (!renderer) {
        m_renderersButton->setDetailsText(KDIOSRenderer::displayName());
        m_renderersButton->setIcon(namedImage("tbTV"));
    } else {
        m_renderersButton->setDetailsText(renderer->name());
        switch (renderer->type()) {
        case KDRendererTypeChromecast:
            m_renderersButton->setIcon(namedImage("tbTVChromecast"));
            break;
        case KDRendererTypeDLNA:
            m_renderersButton->setIcon(namedImage("tbTVDLNA"));
            break;
        case KDRendererTypeDevice:
            m_renderersButton->setIcon(namedImage("tbTV"));
            break;
        default:
            break;
        }
    }
    // The button is as wide as the target's name: the bar is placed again.
    layoutSubviews();
}
