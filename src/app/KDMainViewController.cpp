#include "app/KDMainViewController.h"

#include "app/KDBackgrounder.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDToolbar.h"
#include "platform/ui/Device.h"
#include "platform/ui/KeyboardFocus.h"
#include "player/music/KDRemoteControlReceiver.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

KDMainViewController::InterfaceOrientation g_orientation = KDMainViewController::InterfaceOrientation::Portrait;

// The strip under the status bar: black with a half-point white line along
// its bottom edge; its alpha is its opacity effect's.
class StatusStrip : public QWidget {
public:
    explicit StatusStrip(QWidget* parent)
        : QWidget(parent)
    {
        m_effect = new QGraphicsOpacityEffect(this);
        m_effect->setOpacity(0.2);
        setGraphicsEffect(m_effect);
    }

    void setAlpha(qreal alpha) { m_effect->setOpacity(alpha); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::black);
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Qt::white);
    }

private:
    QGraphicsOpacityEffect* m_effect = nullptr;
};

// Shared views taken into the main screen are handed back before the screen
// goes, so they live on for the process.
void release(QWidget* shared, QWidget* view)
{
    if (shared && view && shared->parentWidget() == view) {
        shared->hide();
        shared->setParent(nullptr);
    }
}

// The screen's root view hands the shared views back before it deletes its
// children, whoever deletes it. Tab goes through the top column's list and
// controls, then the toolbar's buttons in their order, and comes round.
class MainView : public QWidget {
public:
    ~MainView() override
    {
        release(KDToolbar::shared(), this);
        release(KDBackgrounder::shared(), this);
    }

    QPointer<KDHierarchyHolder> holder;

protected:
    bool focusNextPrevChild(bool next) override
    {
        QList<QWidget*> stops = holder ? holder->tabStops() : QList<QWidget*>();
        if (KDToolbar* toolbar = KDToolbar::shared(); toolbar->parentWidget() == this)
            stops += toolbar->tabStops();
        return ui::moveFocusAlong(stops, next) || QWidget::focusNextPrevChild(next);
    }
};

} // namespace

KDMainViewController::KDMainViewController(QObject* parent)
    : ui::ViewController(parent)
{
}

KDMainViewController::~KDMainViewController() = default;

QWidget* KDMainViewController::loadView()
{
    return new MainView;
}

QMarginsF KDMainViewController::safeAreaInsets()
{
    return ui::Device::safeAreaInsets();
}

void KDMainViewController::setSafeAreaInsets(const QMarginsF& insets)
{
    ui::Device::setSafeAreaInsets(insets);
}

KDMainViewController::InterfaceOrientation KDMainViewController::interfaceOrientation()
{
    return g_orientation;
}

void KDMainViewController::setInterfaceOrientation(InterfaceOrientation orientation)
{
    g_orientation = orientation;
}

void KDMainViewController::goHome()
{
    if (m_holder)
        m_holder->goHome();
}

void KDMainViewController::viewDidLoad()
{
    QWidget* root = view();
    const qreal W = root->width();
    const qreal H = root->height();
    const qreal T = ui::Device::safeAreaInsets().top();
    const qreal B = ui::Device::safeAreaInsets().bottom();

    KDBackgrounder* background = KDBackgrounder::shared();
    background->setParent(root);
    background->lower();
    background->show();

    auto* strip = new StatusStrip(root);
    strip->setGeometry(QRectF(0, 0, W, T + 2).toRect());
    strip->show();
    m_shadow = strip;

    m_holder = new KDHierarchyHolder(QRectF(0, T + 2, W, H - (T + 2) - (B + 44)), root);
    m_holder->show();
    static_cast<MainView*>(root)->holder = m_holder;

    KDToolbar* toolbar = KDToolbar::shared();
    toolbar->setParent(root);
    toolbar->setGeometry(QRectF(0, H - (B + 44), W, B + 44).toRect());
    toolbar->show();
    toolbar->raise();

    // A click where no control takes the keyboard (a toolbar button, the
    // background) leaves it on the window itself, where no key does
    // anything: the keyboard follows the column the user is in instead.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!m_holder || !now || presentedViewController() || !isViewLoaded() || !view()->isVisible())
            return;
        if (now == view() || (now == view()->window() && now->isAncestorOf(view())))
            m_holder->focusTopColumn();
    });
}

void KDMainViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    KDBackgrounder::shared()->restoreAnimations();
    KDRemoteControlReceiver::shared().setEnabled(true);
    layoutSubviews();
}

void KDMainViewController::viewDidLayoutSubviews()
{
    layoutSubviews();
    ui::ViewController::viewDidLayoutSubviews();
}

void KDMainViewController::layoutSubviews()
{
    if (!isViewLoaded() || !m_holder)
        return;
    const qreal W = view()->width();
    const qreal H = view()->height();
    const qreal T = ui::Device::safeAreaInsets().top();
    const qreal B = ui::Device::safeAreaInsets().bottom();

    auto* strip = static_cast<StatusStrip*>(m_shadow);
    if (T > 0) {
        strip->setAlpha(0.2);
        strip->setGeometry(QRectF(0, 0, W, T + 2).toRect());
        m_holder->setGeometry(QRectF(0, T + 2, W, H - (T + 2) - (B + 44)).toRect());
    } else {
        strip->setAlpha(0);
        m_holder->setGeometry(QRectF(0, 0, W, H - (B + 44)).toRect());
    }
    KDToolbar* toolbar = KDToolbar::shared();
    if (toolbar->parentWidget() == view())
        toolbar->setGeometry(QRectF(0, H - (B + 44), W, B + 44).toRect());
}
