/*
 * Builds the table of tracks, delays and subtitle settings and handles the taps on it. A picked
 * track changes only a pointer held by the controller, while delays, encoding, size and colour are
 * written to the player settings at once. After either kind of change updateModel builds the whole
 * table again from the current values. Delays are edited in an alert with a wheel, the other
 * settings on a pushed list of choices. Both report back through handlers that may run after this
 * controller is gone, so they hold guarded pointers to it.
 */
#include "player/video/KDVLCAudioSettingsViewController.h"

#include "model/KDAlertController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "player/video/KDVLCSettingsPickerViewController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KNVideoPlayerSettings.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace {

// The literals passed in are wrapped in QT_TRANSLATE_NOOP at the call, because lupdate can't
// collect text from a plain pointer; the lookup itself happens here at run time.
QString L(const char* english)
{
    return foundation::localized(english);
}

QImage icon(const char* name)
{
    return KDVLCSettingsTableViewController::symbol(QLatin1String(name), 20);
}

// One alert serves both delays. This helper and storeDelay pick the setting, so "Save" and "Reset"
// need no branch of their own.
int currentDelay(KDVLCAudioSettingsViewController::Delay delay)
{
    return delay == KDVLCAudioSettingsViewController::Delay::audio ? KDVLCVideoPlayerSettings::audioDelay()
                                                                   : KDVLCVideoPlayerSettings::subtitlesDelay();
}

void storeDelay(KDVLCAudioSettingsViewController::Delay delay, int milliseconds)
{
    // The store keeps the value in memory, writes it and synchronises.
    if (delay == KDVLCAudioSettingsViewController::Delay::audio)
        KDVLCVideoPlayerSettings::setAudioDelay(milliseconds);
    else
        KDVLCVideoPlayerSettings::setSubtitlesDelay(milliseconds);
}

} // namespace

// The track lists are copied here and stay as they are afterwards; only the two current pointers
// change, through the setters or a tap on a row.
KDVLCAudioSettingsViewController::KDVLCAudioSettingsViewController(
    const QList<KNVLCVideoPlayerTrackPtr>& audioTracks, KNVLCVideoPlayerTrackPtr currentAudioTrack,
    const QList<KNVLCVideoPlayerTrackPtr>& subtitlesTracks, KNVLCVideoPlayerTrackPtr currentSubtitlesTrack,
    QObject* parent)
    : KDVLCSettingsTableViewController(parent)
    , m_audioTracks(audioTracks)
    , m_currentAudioTrack(std::move(currentAudioTrack))
    , m_subtitlesTracks(subtitlesTracks)
    , m_currentSubtitlesTrack(std::move(currentSubtitlesTrack))
{
    const QString title = L(QT_TRANSLATE_NOOP("Vantroc", "Audio & Subtitles"));
    setTitle(title);
    setTabBarItem(title, QStringLiteral("waveform"));
    // The root of its tab closes the whole panel; known before the view loads.
    setDoneButton();
}

// The rows are first built here and not in the constructor, so the base class has finished its own
// loading before it is given a model.
void KDVLCAudioSettingsViewController::viewDidLoad()
{
    KDVLCSettingsTableViewController::viewDidLoad();
    // Screens pushed from here go back with the navigation bar's "Back".
    updateModel();
}

// Collects letters in a run and translates the run as soon as another character ends it. "Track 1
// - [English]" looks up "Track" and "English" separately and copies " 1 - [" and "]" unchanged. A
// run without a translation comes back as it was, because translate returns its source text then.
QString KDVLCAudioSettingsViewController::localizedTrackName(const QString& name)
{
    QString result;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        // translate takes a C string, so the UTF-8 bytes need a named owner that lives until the
        // call returns.
        const QByteArray key = run.toUtf8();
        result += QCoreApplication::translate(foundation::kTranslationContext, key.constData());
        run.clear();
    };
    // Walks whole code points and not UTF-16 units: a letter outside the basic plane would
    // otherwise be split into two surrogates, neither of which counts as a letter.
    const QList<uint> codePoints = name.toUcs4();
    for (const uint c : codePoints) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (QChar::isLetter(char32_t(c))) {
            run += character;
        } else {
            // The pending run must go out before this character, or the order of the name would
            // change.
            flush();
            result += character;
        }
    }
    // A name that ends in a letter still has its last run pending here; without this call "Track"
    // would give an empty result.
    flush();
    return result;
}

// The handler receives an index into `elements`, so the list must be in the same order as the
// indices the matching setter expects.
void KDVLCAudioSettingsViewController::pushChoices(const QString& title, const QStringList& elements, int current,
                                                   std::function<void(int)> handler)
{
    KDVLCSettingsSwitchViewController::push(this, title, elements, current, std::move(handler));
}

// Titles, details, marks and the indices captured by the handlers are a snapshot taken during this
// call. Code that changes one of the shown values must therefore call this method again, or the
// table and the next list of choices would start from the old value.
void KDVLCAudioSettingsViewController::updateModel()
{
    using Settings = KNVideoPlayerSettings;
    // The handlers are stored in the model and in pushed screens and run long after this method
    // has returned. The guarded pointer becomes null when the controller is deleted, which a
    // captured `this` would not.
    QPointer<KDVLCAudioSettingsViewController> self(this);
    Model model;

    // Audio: the tracks (the first one switches audio off), then the delay.
    SectionModel audio;
    audio.title = L(QT_TRANSLATE_NOOP("Vantroc", "Audio"));
    for (int i = 0; i < m_audioTracks.size(); ++i) {
        const KNVLCVideoPlayerTrackPtr track = m_audioTracks.at(i);
        CellModel cell;
        // Compares track pointers, not names, so two tracks with the same name are told apart. The
        // current track has to be one of the list's own objects to be marked.
        cell.type = CellType::selection(track == m_currentAudioTrack);
        cell.icon = icon(i == 0 ? "speaker.slash" : "waveform");
        cell.title = localizedTrackName(track->name());
        // Captures the track itself and not its row number, so the handler needs no lookup in the
        // list when it runs.
        cell.actionHandler = [self, track](std::optional<bool>) {
            if (!self)
                return;
            self->m_currentAudioTrack = track;
            self->updateModel();
        };
        audio.cells << cell;
    }
    {
        CellModel cell;
        cell.type = CellType::load();
        cell.icon = icon("timer");
        cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Audio Delay"));
        cell.details = KDVLCVideoPlayerSettings::delayText(KDVLCVideoPlayerSettings::audioDelay());
        cell.actionHandler = [self](std::optional<bool>) {
            if (self)
                self->showDelayAlert(Delay::audio);
        };
        audio.cells << cell;
    }
    model.sections << audio;

    // Subtitles and their settings only for a video with subtitle tracks.
    if (!m_subtitlesTracks.isEmpty()) {
        SectionModel subtitles;
        subtitles.title = L(QT_TRANSLATE_NOOP("Vantroc", "Subtitles"));
        for (int i = 0; i < m_subtitlesTracks.size(); ++i) {
            const KNVLCVideoPlayerTrackPtr track = m_subtitlesTracks.at(i);
            CellModel cell;
            cell.type = CellType::selection(track == m_currentSubtitlesTrack);
            cell.icon = icon(i == 0 ? "eye.slash" : "text.bubble");
            cell.title = localizedTrackName(track->name());
            cell.actionHandler = [self, track](std::optional<bool>) {
                if (!self)
                    return;
                self->m_currentSubtitlesTrack = track;
                self->updateModel();
            };
            subtitles.cells << cell;
        }
        model.sections << subtitles;

        SectionModel settings;
        settings.title = L(QT_TRANSLATE_NOOP("Vantroc", "Subtitles Settings"));

        const QList<Settings::SubtitlesEncoding> encodings = Settings::subtitlesEncodings();
        const Settings::SubtitlesEncoding encoding = Settings::subtitlesEncoding();
        // The first entry with the current value; the first entry when none has it.
        int encodingIndex = -1;
        QStringList encodingNames;
        // Entries are compared by value, and the test for a negative index keeps the first hit.
        // With the values a, b, b and b current, i = 1 sets the index to 1 and i = 2 is passed
        // over; with c current it stays -1 and becomes 0 below.
        for (int i = 0; i < encodings.size(); ++i) {
            encodingNames << encodings.at(i).name;
            if (encodingIndex < 0 && encodings.at(i).value == encoding.value)
                encodingIndex = i;
        }
        encodingIndex = std::max(encodingIndex, 0);
        {
            CellModel cell;
            cell.type = CellType::load();
            cell.icon = icon("text.quote");
            cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Encoding"));
            // Taken from the current encoding and not from the list, so the row shows the right
            // name even when the index has fallen back to 0.
            cell.details = encoding.name;
            cell.actionHandler = [self, encodingNames, encodingIndex](std::optional<bool>) {
                if (!self)
                    return;
                self->pushChoices(L(QT_TRANSLATE_NOOP("Vantroc", "Encoding")), encodingNames, encodingIndex,
                                  [self](int index) {
                                      // The choice is stored before the controller is checked: it
                                      // is kept even if this tab has gone, and only the redraw is
                                      // skipped.
                                      Settings::subtitlesEncodingSetIndex(index);
                                      if (self)
                                          self->updateModel();
                                  });
            };
            settings.cells << cell;
        }

        const QStringList sizes = Settings::availableSubtitlesScales();
        const int sizeIndex = Settings::currentSubtitlesScaleIndex();
        {
            CellModel cell;
            cell.type = CellType::load();
            cell.icon = icon("textformat.size");
            cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Size"));
            // value() returns an empty string for an index outside the list, where at() would
            // assert; the colour row relies on the same behaviour.
            cell.details = sizes.value(sizeIndex);
            cell.actionHandler = [self, sizes, sizeIndex](std::optional<bool>) {
                if (!self)
                    return;
                self->pushChoices(L(QT_TRANSLATE_NOOP("Vantroc", "Size")), sizes, sizeIndex, [self](int index) {
                    // Stored as index - 2, so "1x" is 0.
                    Settings::setCurrentSubtitlesScaleIndex(index);
                    if (self)
                        self->updateModel();
                });
            };
            settings.cells << cell;
        }

        const QStringList colors = Settings::availableSubtitlesColors();
        const int colorIndex = Settings::currentSubtitlesColorIndex();
        {
            CellModel cell;
            cell.type = CellType::load();
            cell.icon = icon("paintbrush");
            cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Color"));
            cell.details = colors.value(colorIndex);
            cell.actionHandler = [self, colors, colorIndex](std::optional<bool>) {
                if (!self)
                    return;
                self->pushChoices(L(QT_TRANSLATE_NOOP("Vantroc", "Color")), colors, colorIndex, [self](int index) {
                    Settings::setCurrentSubtitlesColorIndex(index);
                    if (self)
                        self->updateModel();
                });
            };
            settings.cells << cell;
        }

        {
            CellModel cell;
            cell.type = CellType::load();
            cell.icon = icon("timer");
            cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Subtitles Delay"));
            cell.details = KDVLCVideoPlayerSettings::delayText(KDVLCVideoPlayerSettings::subtitlesDelay());
            cell.actionHandler = [self](std::optional<bool>) {
                if (self)
                    self->showDelayAlert(Delay::subtitles);
            };
            settings.cells << cell;
        }
        model.sections << settings;
    }

    // The table gets its model in one piece, after the last section has been added.
    setModel(model);
}

// Row n of the wheel shows the text of values[n], and "Save" turns the selected row back into
// milliseconds through the same index, so both lists must keep the same order. The method returns
// once the alert is presented; the choice arrives later through the action handlers, which is why
// they capture the values and the delay by copy.
void KDVLCAudioSettingsViewController::showDelayAlert(Delay delay)
{
    const QList<int> values = KDVLCVideoPlayerSettings::delayValues();
    QStringList texts;
    texts.reserve(values.size());
    for (const int value : values)
        texts << KDVLCVideoPlayerSettings::delayText(value);

    const int current = currentDelay(delay);
    // indexOf gives -1 for a stored delay that is not among the wheel's values; the wheel then
    // opens on the row for 0.
    int selected = int(values.indexOf(current));
    if (selected < 0)
        selected = int(values.indexOf(0)); // the middle row

    auto* picker = new KDVLCSettingsPickerViewController({KDVLCSettingsPickerViewController::Section{texts, selected}});
    const QString title = delay == Delay::audio ? L(QT_TRANSLATE_NOOP("Vantroc", "Audio Delay"))
                                                : L(QT_TRANSLATE_NOOP("Vantroc", "Subtitles Delay"));
    auto* alert = new KDAlertController(title, QString(), ui::AlertController::StyleActionSheet);
    alert->setCustomController(picker);

    QPointer<KDVLCAudioSettingsViewController> self(this);
    // "Save" reads the selection from the wheel itself, so it needs its own guard in addition to
    // the one for the controller.
    QPointer<KDVLCSettingsPickerViewController> wheel(picker);
    alert->addAction(std::make_shared<ui::AlertAction>(
        L(QT_TRANSLATE_NOOP("Vantroc", "Save")), ui::AlertAction::StyleDefault, [self, wheel, values, delay] {
            if (!self || !wheel)
                return;
            const QList<KDVLCSettingsPickerViewController::Section> sections = wheel->sections();
            if (sections.isEmpty())
                return;
            const int row = sections.first().selected;
            // at() asserts on an index outside the list. With 601 values the rows 0 to 600 pass,
            // while -1 or 601 ends here and leaves the delay unchanged.
            if (row < 0 || row >= values.size())
                return;
            storeDelay(delay, values.at(row));
            // Rebuilds the rows so that the delay shown in the details follows the stored value.
            self->updateModel();
        }));
    if (current != 0) {
        alert->addAction(std::make_shared<ui::AlertAction>(L(QT_TRANSLATE_NOOP("Vantroc", "Reset")),
                                                           ui::AlertAction::StyleDefault, [self, delay] {
                                                               if (!self)
                                                                   return;
                                                               storeDelay(delay, 0);
                                                               self->updateModel();
                                                           }));
    }
    alert->addAction(std::make_shared<ui::AlertAction>(L(QT_TRANSLATE_NOOP("Vantroc", "Cancel")),
                                                       ui::AlertAction::StyleCancel));
    // If the alert can't be presented, no action will ever run, and the alert is released from the
    // event loop.
    if (!presentViewController(alert, true))
        alert->deleteLater();
}
