#pragma once

#include "browser/KDCommand.h"

#include <QUrl>

// Plays files picked outside the application's folders, where they lie.
class KDBrowseDocumentsCommand : public KDCommand {
public:
    KDBrowseDocumentsCommand();

    // Plays one file another application opened in place.
    static void openWithUrl(const QUrl& url);
};
