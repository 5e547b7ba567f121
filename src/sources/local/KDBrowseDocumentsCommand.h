#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

// Plays files picked outside the application's folders, where they lie: the
// "Files" rows show a file dialog, and files another application opens in
// place come through openWithUrl(). Keeps nothing between picks. Main thread
// only.
class KDBrowseDocumentsCommand : public KDCommand {
public:
    KDBrowseDocumentsCommand(); // type 2, "Open"

    // The kind of list the command was made for (a browse type of
    // KDBrowseLocalCommand): the file dialog opens in the user's Videos,
    // Music or Pictures folder by it, else (no kind, or no such folder) in
    // the home folder.
    void setBrowseType(qint32 browseType);
    QString startFolder() const;

    // Logs the visit and shows the file dialog (several files, media and
    // subtitle types) in startFolder() over the top-most screen; what the user picks goes to
    // documentPicker(). Nothing is shown without a screen; a cancelled dialog
    // does nothing. The record is ignored.
    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // The picked files: sorted in file-browser order of their addresses, then
    // split into music, videos, pictures and subtitles (other kinds are
    // dropped). One kind plays at once; two or three are offered in a "Play"
    // alert with "Cancel"; none shows "Unsupported format". Subtitles only go
    // with the videos. `picker` is the dialog that picked them (may be null).
    void documentPicker(QWidget* picker, const QList<QUrl>& didPickDocumentsAtURLs);

    // Plays one file another application opened in place: a video (without
    // subtitles), else a picture, else music; otherwise "Unsupported format".
    static void openWithUrl(const QUrl& url);

    // The file dialog's name filters: all playable and subtitle files first,
    // then videos, music, pictures and subtitles on their own.
    static QStringList nameFilters();

    // Shows a file chooser over `parent` (may be null) and calls `done` with
    // the chosen file addresses; never calls it when the user cancels.
    using Picker = std::function<void(QWidget* parent, std::function<void(const QList<QUrl>&)> done)>;
    // Tests script the chooser; an empty function restores the file dialog.
    static void setPicker(Picker picker);

    // Where picked files are played. Tests put recorders in place; an empty
    // member stands for the application's own play command of that kind.
    struct Players {
        std::function<void(const QList<QUrl>& urls)> music;
        std::function<void(const QList<QUrl>& urls, const QList<QUrl>& subtitlesURLs)> videos;
        std::function<void(const QList<QUrl>& urls)> images;
    };
    static void setPlayersForTesting(Players players);

private:
    qint32 m_browseType = 0;
};
