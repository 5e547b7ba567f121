#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Where the background screens send the user's choice: the shell, which shows
// and stores the background, installs its handlers as the program loads,
// before main(). Without them a choice changes nothing (and is reported as
// not taken). Main thread only; the handlers run on the calling thread.
class KDBackgroundChoice {
public:
    struct Handlers {
        // A shipped background by file name, or the picked picture's marker.
        std::function<void(const QString& name)> chooseNamed;
        // A picture the user picked; false when it could not be stored.
        std::function<bool(const QImage& image)> choosePicture;
    };

    static void install(Handlers handlers);

    static void chooseNamed(const QString& name);
    static bool choosePicture(const QImage& image);

    KDBackgroundChoice() = delete;
};
