/*
 * Builds the slideshow's options form and hands the outcome to a completion. The controls write to
 * the settings at once, so Cancel doesn't undo a changed delay or checkbox; it only reports that
 * Start wasn't pressed. Both buttons set a flag and dismiss the screen, and the completion runs
 * when the view has disappeared or, failing that, on destruction.
 */
#include "viewer/KDSlideshowOptionsProvider.h"

#include "platform/foundation/Localization.h"
#include "viewer/KDImagePlayerSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

KDSlideshowOptionsController::KDSlideshowOptionsController(ZGSlideshowOptionsProvider::Completion completion,
                                                           QObject* parent)
    : ui::ViewController(parent)
    , m_completion(std::move(completion))
{
    setTitle(foundation::localized("Options"));
    setPreferredContentSize(QSizeF(320, 300));
}

KDSlideshowOptionsController::~KDSlideshowOptionsController()
{
    // Covers a screen destroyed without having disappeared, so the caller still gets its answer;
    // after a normal close this does nothing.
    finish();
}

QWidget* KDSlideshowOptionsController::loadView()
{
    auto* view = new QWidget;
    auto* form = new QFormLayout(view);
    m_delay = new QComboBox(view);
    for (int seconds : KDImagePlayerSettings::slideshowDelayVariants())
        m_delay->addItem(QStringLiteral("%1 %2").arg(seconds).arg(foundation::localized("Seconds")), seconds);
    // activated is emitted for a user's choice only, so selecting the stored delay in
    // viewWillAppear() writes nothing back.
    connect(m_delay, &QComboBox::activated, this,
            [this](int index) { KDImagePlayerSettings::setSlideshowDelay(m_delay->itemData(index).toInt()); });
    form->addRow(foundation::localized("Play Each Slide For"), m_delay);
    m_repeat = new QCheckBox(view);
    connect(m_repeat, &QCheckBox::toggled, this, [](bool on) { KDImagePlayerSettings::setSlideshowRepeat(on); });
    form->addRow(foundation::localized("Repeat"), m_repeat);
    m_shuffle = new QCheckBox(view);
    connect(m_shuffle, &QCheckBox::toggled, this, [](bool on) { KDImagePlayerSettings::setSlideshowShuffle(on); });
    form->addRow(foundation::localized("Shuffle"), m_shuffle);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(foundation::localized("Cancel"), view);
    connect(cancel, &QPushButton::clicked, this, &KDSlideshowOptionsController::onCancel);
    auto* start = new QPushButton(foundation::localized("Start"), view);
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &KDSlideshowOptionsController::onStart);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(start);
    form->addRow(buttons);
    return view;
}

void KDSlideshowOptionsController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Asks for the view first, because the three controls are null until loadView() has made them.
    view();
    m_playButtonPressed = false;
    // findData() gives -1 for a value it can't find, which becomes the first entry. The default of
    // 4 seconds is index 2.
    m_delay->setCurrentIndex(std::max(0, int(m_delay->findData(KDImagePlayerSettings::slideshowDelay()))));
    m_repeat->setChecked(KDImagePlayerSettings::slideshowRepeat());
    m_shuffle->setChecked(KDImagePlayerSettings::slideshowShuffle());
}

void KDSlideshowOptionsController::onStart()
{
    // Set before the dismissal, since finish() reads the flag once the screen is gone.
    m_playButtonPressed = true;
    dismissViewControllerAnimated(true);
}

void KDSlideshowOptionsController::onCancel()
{
    m_playButtonPressed = false;
    dismissViewControllerAnimated(true);
}

void KDSlideshowOptionsController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    finish();
}

void KDSlideshowOptionsController::finish()
{
    if (!m_completion)
        return;
    // The member is emptied before the call, so a completion that leads back here, or the
    // destructor later, finds nothing to run a second time.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    completion(m_playButtonPressed, KDImagePlayerSettings::slideshowRepeat(), KDImagePlayerSettings::slideshowShuffle(),
               KDImagePlayerSettings::slideshowDelay());
}

ui::ViewController* KDSlideshowOptionsProvider::controllerWithCompletion(Completion completion)
{
    return new KDSlideshowOptionsController(std::move(completion));
}
