/*
 * Stateless helpers that find the controller from which a new screen can be presented and turn
 * names and addresses into plain text. The controller search picks a window first, then descends
 * recursively from its root controller. The text helpers work on their argument alone and give a
 * null string for a null one. KNNameID builds on the file name cleaning: it replaces "/", which
 * leaves that character free as a separator.
 */
#include "model/KNUtils.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QUrl>

#include <array>
#include <string_view>

ui::ViewController* KNUtils::topViewController()
{
    ui::Window* main = ui::Application::mainWindow();
    if (!main)
        return nullptr;
    // Windows shown over the application window (the alerts' own windows)
    // are above everything it presents; the top-most one shown is the start.
    const QList<ui::Window*> windows = ui::Application::windows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        ui::Window* window = *it;
        if (window != main && !window->isHidden() && window->rootViewController())
            return topViewControllerWithRootViewController(window->rootViewController());
    }
    return topViewControllerWithRootViewController(main->rootViewController());
}

// Each call takes one step down and recurses, so a navigation controller inside a tab is followed
// to its end. The container tests come before presentedViewController(), so a container with
// content is left through that content.
ui::ViewController* KNUtils::topViewControllerWithRootViewController(ui::ViewController* vc)
{
    if (!vc)
        return nullptr;
    // A container without content is itself the top: something must remain to
    // present from.
    if (auto* tab = qobject_cast<ui::TabBarController*>(vc)) {
        if (ui::ViewController* selected = tab->selectedViewController())
            return topViewControllerWithRootViewController(selected);
        return tab;
    }
    if (auto* nav = qobject_cast<ui::NavigationController*>(vc)) {
        if (ui::ViewController* visible = nav->visibleViewController())
            return topViewControllerWithRootViewController(visible);
        return nav;
    }
    if (ui::ViewController* presented = vc->presentedViewController())
        return topViewControllerWithRootViewController(presented);
    return vc;
}

QString KNUtils::escapeString(const QString& text)
{
    if (text.isEmpty())
        return QString();
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    // Three characters per byte is the longest possible result, so the loop never has to grow the
    // string.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // A plain char may be signed: without this cast a byte such as 0xC3 could be negative and
        // b >> 4 would index outside kHex. "é" is the bytes C3 A9 and comes out as "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 0xF]));
        }
    }
    return out;
}

QString KNUtils::ipFromURL(const QString& address)
{
    if (address.isEmpty())
        return QString();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QString();

    // QUrl folds host names to lower case; take the host as it is written.
    const int schemeEnd = url.scheme().isEmpty() ? 0 : int(url.scheme().size()) + 1;
    if (address.mid(schemeEnd, 2) != QLatin1String("//"))
        return url.host();
    const int start = schemeEnd + 2;
    int end = start;
    while (end < address.size() && address.at(end) != QLatin1Char('/') && address.at(end) != QLatin1Char('?')
           && address.at(end) != QLatin1Char('#'))
        ++end;
    QString host = address.mid(start, end - start);
    const int at = int(host.lastIndexOf(QLatin1Char('@')));
    if (at >= 0)
        host = host.mid(at + 1);
    // Brackets are handled before the port, since the colons of an IPv6 literal would otherwise
    // end the host early. "[fe80::1]:2121" has its "]" at 8, and the 7 characters from 1 are
    // "fe80::1".
    if (host.startsWith(QLatin1Char('['))) {
        const int close = int(host.indexOf(QLatin1Char(']')));
        host = close > 0 ? host.mid(1, close - 1) : QString();
    } else {
        const int colon = int(host.indexOf(QLatin1Char(':')));
        if (colon >= 0)
            host.truncate(colon);
    }
    // Decoding waits until the cuts are made, so an escaped "%40" or "%3A" is not mistaken for a
    // delimiter.
    host = QUrl::fromPercentEncoding(host.toUtf8());
    return host.isEmpty() ? url.host() : host;
}

QString KNUtils::fixFilenameChars(const QString& text)
{
    if (text.isNull())
        return QString();
    // ASCII by table: letters, digits and the allowed punctuation.
    static constexpr auto kKeptAscii = [] {
        std::array<bool, 0x80> kept{};
        for (char c = 'a'; c <= 'z'; ++c)
            kept[size_t(c)] = kept[size_t(c - 'a' + 'A')] = true;
        for (char c = '0'; c <= '9'; ++c)
            kept[size_t(c)] = true;
        for (const char c : std::string_view(";'\"!@#$%^&*()_+=-[]., "))
            kept[size_t(c)] = true;
        return kept;
    }();
    auto kept = [](QChar, char32_t cp) {
        return cp < 0x80 ? kKeptAscii[cp] : QChar::isLetterOrNumber(cp) || QChar::isMark(cp);
    };
    // Most names need no change: they are returned as they are, without a
    // copy (listings clean one name per video).
    qsizetype first = 0;
    // A surrogate ends this scan because half a pair cannot be classified; the loop below joins it
    // with its partner.
    while (first < text.size() && !text.at(first).isSurrogate() && kept(text.at(first), text.at(first).unicode()))
        ++first;
    if (first == text.size() && first > 0)
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t cp = unit.unicode();
        // A lone surrogate is neither letter, number nor mark and becomes "_". A full pair is
        // judged as one code point, so an emoji gives one "_", not two.
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            cp = QChar::surrogateToUcs4(unit, text.at(i + 1));
        const bool keep = kept(unit, cp);
        if (!keep) {
            out.append(QLatin1Char('_'));
        } else if (pair) {
            out.append(unit);
            out.append(text.at(i + 1));
        } else {
            out.append(unit);
        }
        if (pair)
            ++i;
    }
    return out;
}
