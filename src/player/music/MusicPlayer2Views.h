#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class KDMusicPlayerArtworkLoader;
namespace ui {
class ActivityIndicator;
class Label;
} // namespace ui

// The images of the music screens, drawn by the program ("mp2Repeat.png",
// "MusicPlayer/Controls/Play", "logo_white.png", ...). An unknown name gives
// a null image.
QImage musicPlayerImage(const QString& name);

// A Gaussian-blurred copy of `image` of the same size: radius 3.5 on the pad
// idiom, 40 elsewhere, in pixels of the picture (of the whole picture for one
// reduced for display, whose device pixel ratio is below 1). A null image
// comes back as it is. The last result is kept for the same picture. Main
// thread.
QImage blurredImage(const QImage& image);

// The blurred background behind the cover. An image given while the
// application is not active is kept (the last one only) and blurred when the
// application becomes active again; meanwhile the view keeps what it showed.
class MusicPlayer2BlurView : public ui::ImageView {
    Q_OBJECT
public:
    explicit MusicPlayer2BlurView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    // The image waiting for the application to become active (tests).
    QImage pendingImage() const { return m_cachedImage.value_or(QImage()); }
    bool hasPendingImage() const { return m_cachedImage.has_value(); }

private:
    void applicationStateChanged(Qt::ApplicationState state);
    std::optional<QImage> m_cachedImage; // a null image stands for "nothing"
};

// The cover of the current track from its artwork loader: the loader's
// picture, or the placeholder with a spinner running while the loader is
// still loading. The blur view and the tilted additional cover show the same
// picture. Only the completion of the very loader held redraws it.
class MusicPlayer2CoverArtView : public ui::ImageView {
    Q_OBJECT
public:
    explicit MusicPlayer2CoverArtView(QWidget* parent = nullptr);
    ~MusicPlayer2CoverArtView() override;

    const std::shared_ptr<KDMusicPlayerArtworkLoader>& coverLoader() const { return m_coverLoader; }
    void setCoverLoader(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader);
    MusicPlayer2BlurView* blurView() const { return m_blurView; }
    void setBlurView(MusicPlayer2BlurView* view);
    ui::ImageView* additionalCover() const { return m_additionalCover; }
    void setAdditionalCover(ui::ImageView* view);
    // The cover on the second screen's window, which shows what this view shows.
    ui::ImageView* externalCover() const { return m_externalCover; }
    void setExternalCover(ui::ImageView* view);
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    void updateImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_coverLoader;
    QPointer<MusicPlayer2BlurView> m_blurView;
    QPointer<ui::ImageView> m_additionalCover;
    QPointer<ui::ImageView> m_externalCover;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
};

// The time slider: 0 to 100, continuous, disabled until a duration is known.
class MusicPlayer2Slider : public ui::Slider {
    Q_OBJECT
public:
    explicit MusicPlayer2Slider(QWidget* parent = nullptr);
};

// The screen's own volume slider for remote renderers: 0 to 100, reports
// only when released (a key held down is released when let go). Both volume
// sliders take Tab and move by 5 with the arrow keys.
class MusicPlayer2VolumeView : public ui::Slider {
    Q_OBJECT
public:
    explicit MusicPlayer2VolumeView(QWidget* parent = nullptr);
};

// The volume of the program's own audio output, shared by both engines
// (media::AudioSession's output volume), as a slider of 0 to 100.
class MusicPlayer2SystemVolumeView : public ui::Slider {
    Q_OBJECT
public:
    explicit MusicPlayer2SystemVolumeView(QWidget* parent = nullptr);
};

// A swipe to the left over a row of `tableView` calls `deleteRow` with that
// row; the recogniser belongs to the table view.
void installSwipeToDelete(ui::TableView* tableView, std::function<void(const ui::IndexPath&)> deleteRow);

// The route button: a menu of the desktop's audio outputs, the chosen one
// checked; choosing one moves the music of both engines there.
class MusicPlayer2AirPlayView : public QWidget {
    Q_OBJECT
public:
    explicit MusicPlayer2AirPlayView(QWidget* parent = nullptr);
    // The outputs offered as (device id, name): the system default (empty id)
    // first, then every output device.
    QList<QPair<QByteArray, QString>> outputs() const;
    void chooseOutput(const QByteArray& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A row of the queue list: number, title, "artist - album" line, length and
// the move handle.
class MusicPlayer2TableCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit MusicPlayer2TableCell(const QString& reuseIdentifier = QString(), QWidget* parent = nullptr);

    void setIndex(int index, const QString& name, const QString& artist, const QString& album, int duration);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Dragging (lifted or moving) draws the texts dark for the light drag image.
    void dragStateDidChange(bool dragging);

    // "--:--" below 0, "m:ss" up to an hour, "h:mm:ss" above.
    static QString durationText(int seconds);
    // "artist - album", or the one of them that has text.
    static QString artistAlbumText(const QString& artist, const QString& album);

    ui::Label* indexLabel() const { return m_index; }
    ui::Label* nameLabel() const { return m_name; }
    ui::Label* artistAlbumLabel() const { return m_artistAlbum; }
    ui::Label* durationLabel() const { return m_duration; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    ui::Label* m_index = nullptr;
    QWidget* m_textBox = nullptr;
    ui::Label* m_name = nullptr;
    ui::Label* m_artistAlbum = nullptr;
    ui::Label* m_duration = nullptr;
    bool m_active = false;
};
