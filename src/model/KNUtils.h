#pragma once

#include <QString>

namespace ui {
class ViewController;
}

// Small helpers shared by many screens.
class KNUtils {
public:
    // The top-most controller, starting at the root controller of the
    // top-most window shown over the application window (an alert's window),
    // else of the application window; nullptr when no application window or
    // root is registered. Main thread only.
    static ui::ViewController* topViewController();
    // Tab bar controller: its selected controller's result; navigation
    // controller: its visible controller's result; a controller presenting
    // another: the presented one's result; otherwise the controller itself.
    static ui::ViewController* topViewControllerWithRootViewController(ui::ViewController* vc);

    // Percent-encodes the UTF-8 bytes of `text`: ASCII letters and digits stay,
    // every other byte becomes "%" and two upper-case hex digits. A null or
    // empty text gives a null string.
    static QString escapeString(const QString& text);

    // The host of the address, as written (percent-decoded, IPv6 without its
    // brackets); a null string when there is no address, it does not parse or
    // it names no host.
    static QString ipFromURL(const QString& address);

    // Keeps letters, marks and digits of any script and
    // ; ' " ! @ # $ % ^ & * ( ) _ + = - [ ] . , and space; every other
    // character (a whole code point) becomes one "_".
    static QString fixFilenameChars(const QString& text);
};
