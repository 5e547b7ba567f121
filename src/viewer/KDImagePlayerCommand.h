#pragma once

#include "browser/KDCommand.h"
#include "model/KNURL.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

// The play command of picture rows: shows the listed pictures from the tapped
// one on the current playback target.
//
// Until the picture viewer and the renderers' picture players exist, a
// request is logged ("[KDImagePlayerCommand] ...") and kept as
// KDImagePlayerCommand::lastRequest(), so tests of any area can see that
// pictures were asked to show; call resetLastRequest() in the test's set-up.
class KDImagePlayerCommand : public KDCommand {
public:
    KDImagePlayerCommand(); // type 5, "Play"

    // The same command showing only the chosen record ("Play Selected Item").
    static std::shared_ptr<KDImagePlayerCommand> playOneCommand();

    bool playOne() const { return m_playOne; }
    // Also names the command.
    void setPlayOne(bool playOne);
    // The target of the last playMediaArray, or nullptr.
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }

    // Nothing without a current target or with a start outside the list.
    // Logs "play_image", adds the tapped record to history; on this device a
    // Photos record (location 101, KDiPhotoURL) without an asset gets it.
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
    // More records for the pictures this command opened (not in play-one
    // mode, not before a play).
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override;

    // Opens the picture viewer over local files, in order.
    static void playImagesInPlaceWithUrls(const QList<QUrl>& urls);

    // One picture of an in-place request.
    struct Picture {
        KNURLPtr url;      // a KDiDocumentURL of the file
        QString caption;   // the file name without extension
        QString extension; // the file's extension, "jpg" when it has none
    };
    // One request: played records, added records, or in-place pictures.
    struct Request {
        enum class Kind { Play, Add, InPlace };
        Kind kind = Kind::Play;
        std::shared_ptr<KDRenderer> renderer; // null for InPlace
        QList<KDMediaInfoPtr> mediaArray;     // Play, Add
        qsizetype start = 0;
        QList<Picture> pictures; // InPlace
    };
    static const std::optional<Request>& lastRequest();
    static void resetLastRequest();

private:
    bool m_playOne = false;
    std::shared_ptr<KDRenderer> m_renderer;
};
