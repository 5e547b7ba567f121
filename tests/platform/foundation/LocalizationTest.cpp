/*
 * Tests looking up interface text by its English wording: the fallback to English, the choice of
 * translation file for a locale, and cached lookups after the language changes. Translations come
 * either from a translator object that installs itself for the length of a scope, or from small
 * .qm files built in memory and written to a temporary resource folder for installTranslations to
 * load. Installed translators and the resource path are shared by the whole process, so both
 * helpers undo their changes when destroyed.
 */
#include "platform/foundation/Localization.h"

#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using foundation::installTranslations;
using foundation::localized;

namespace {

// Answers exactly one English key in one context; everything else is untranslated.
class OneKeyTranslator : public QTranslator {
public:
    OneKeyTranslator(QByteArray context, QByteArray english, QString translation)
        : m_context(std::move(context)), m_english(std::move(english)), m_translation(std::move(translation))
    {
        QCoreApplication::installTranslator(this);
    }
    // Uninstalling here, while the three members still exist, means no lookup can reach
    // translate() after they are gone.
    ~OneKeyTranslator() override { QCoreApplication::removeTranslator(this); }

    // The null string returned for a mismatch makes Qt go on to the next installed translator and,
    // if none answers, use the source text.
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        if (m_context == context && m_english == sourceText)
            return m_translation;
        return {};
    }
    // A QTranslator that has loaded no file reports itself empty, and Qt sends no language-change
    // event when an empty one is installed.
    bool isEmpty() const override { return false; }

private:
    QByteArray m_context;
    QByteArray m_english;
    QString m_translation;
};

// Qt's hash of a message's source text (and empty comment) in a .qm file.
quint32 qmHash(const QByteArray& text)
{
    // Each byte shifts the hash left by four bits; whatever reaches the top four bits is folded
    // back lower down and cleared, so the value stays below 2^28. "Off" (4F 66 66) goes 0x4F,
    // 0x556, 0x55C6.
    quint32 h = 0;
    for (unsigned char c : text) {
        h = (h << 4) + c;
        const quint32 g = h & 0xf0000000;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    // Zero is never returned: an empty text, for example, hashes to 1.
    return h ? h : 1;
}

// A compiled translation file holding one message, as the translation tools
// write it: magic, a hash table block and a message block.
QByteArray qmFile(const QByteArray& context, const QByteArray& english, const QString& translation)
{
    QByteArray messages;
    {
        QDataStream m(&messages, QIODevice::WriteOnly); // big-endian
        QByteArray utf16;
        // Characters are stored as UTF-16 with the high byte first, and the length written below
        // counts bytes: "Aus" becomes 00 41 00 75 00 73, length 6.
        for (QChar ch : translation) {
            utf16.append(char(ch.unicode() >> 8));
            utf16.append(char(ch.unicode() & 0xff));
        }
        // A message is a run of tagged fields, each a tag byte, a 32-bit byte count and the data:
        // translation, source text, then context. The closing tag 1 has neither count nor data.
        m << quint8(3) << quint32(utf16.size());
        m.writeRawData(utf16.constData(), int(utf16.size()));
        m << quint8(6) << quint32(english.size());
        m.writeRawData(english.constData(), int(english.size()));
        m << quint8(7) << quint32(context.size());
        m.writeRawData(context.constData(), int(context.size()));
        m << quint8(1);
    }
    QByteArray hashes;
    {
        QDataStream h(&hashes, QIODevice::WriteOnly);
        // The table pairs a source text's hash with the offset of its message. The only message
        // starts the message block, hence offset 0.
        h << qmHash(english) << quint32(0);
    }
    static const unsigned char magic[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                          0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    QByteArray file(reinterpret_cast<const char*>(magic), sizeof magic);
    // Append mode makes the blocks follow the magic bytes instead of overwriting them from the
    // start of the array.
    QDataStream out(&file, QIODevice::Append);
    out << quint8(0x42) << quint32(hashes.size());
    out.writeRawData(hashes.constData(), int(hashes.size()));
    out << quint8(0x69) << quint32(messages.size());
    out.writeRawData(messages.constData(), int(messages.size()));
    return file;
}

// A private resource folder with a translations/ sub-folder; translations
// installed during the test are dropped at the end.
class TranslationFolder {
public:
    TranslationFolder()
        : m_previous(foundation::Resources::resourcePath())
    {
        QDir(m_dir.path()).mkpath("translations");
        foundation::Resources::setResourcePath(m_dir.path());
    }
    // The order matters: translations are dropped while the path still points at the temporary
    // folder, where these tests put no English file. The folder itself is deleted after this body,
    // once nothing refers to it as the resource path.
    ~TranslationFolder()
    {
        installTranslations(QLocale(QLocale::English)); // nothing for English: back to the keys
        foundation::Resources::setResourcePath(m_previous);
    }
    void write(const QString& file, const QByteArray& contents)
    {
        QFile f(m_dir.path() + "/translations/" + file);
        // A failed ASSERT leaves only this function, not the calling test, which then carries on
        // without the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace

TEST(Localization, EnglishTextIsShownWithoutTranslation)
{
    EXPECT_EQ(localized("Off"), QStringLiteral("Off"));
    EXPECT_EQ(localized("Chapter %d"), QStringLiteral("Chapter %d"));
    EXPECT_TRUE(localized(nullptr).isNull());
}

TEST(Localization, LookupKeyIsTheEnglishTextInTheProgramContext)
{
    {
        OneKeyTranslator german("Vantroc", "Off", QStringLiteral("Aus"));
        EXPECT_EQ(localized("Off"), QStringLiteral("Aus"));
        EXPECT_EQ(localized("Track"), QStringLiteral("Track"));
    }
    {
        // A translation filed under another context is not ours.
        OneKeyTranslator elsewhere("KDOtherContext", "Off", QStringLiteral("Aus"));
        EXPECT_EQ(localized("Off"), QStringLiteral("Off"));
    }
    EXPECT_EQ(localized("Off"), QStringLiteral("Off"));
}

TEST(Localization, InstallsTheTranslationFileOfTheLocale)
{
    struct Case {
        const char* locale;
        QStringList files; // present in translations/
        QString expected;  // localized("Off") afterwards
        bool installed;
    };
    // The two Portuguese rows offer the same pair of files: pt_BR must take the regional one,
    // while pt_PT, having none of its own, falls back to the plain language file.
    const std::vector<Case> cases = {
        {"de_DE", {"vantroc_de.qm"}, "Aus", true},
        {"pt_BR", {"vantroc_pt.qm", "vantroc_pt_BR.qm"}, "pt_BR", true},
        {"pt_PT", {"vantroc_pt.qm", "vantroc_pt_BR.qm"}, "pt", true},
        {"fr_FR", {"vantroc_de.qm"}, "Off", false},
        {"en_US", {}, "Off", false},
    };
    for (const Case& c : cases) {
        TranslationFolder folder;
        for (const QString& file : c.files) {
            // Apart from the German file, the translation is the file's own locale suffix, so the
            // looked-up text tells which file was loaded: "vantroc_pt_BR.qm" loses its 8-character
            // prefix, then ".qm", leaving "pt_BR".
            const QString text = file == "vantroc_de.qm" ? QStringLiteral("Aus") : file.mid(8).chopped(3);
            folder.write(file, qmFile("Vantroc", "Off", text));
        }
        EXPECT_EQ(installTranslations(QLocale(c.locale)), c.installed) << c.locale;
        EXPECT_EQ(localized("Off"), c.expected) << c.locale;
        EXPECT_EQ(localized("Track"), QStringLiteral("Track")) << c.locale;
    }
}

TEST(Localization, LaterInstallReplacesEarlierAndBrokenFileKeepsEnglish)
{
    TranslationFolder folder;
    folder.write("vantroc_de.qm", qmFile("Vantroc", "Off", "Aus"));
    folder.write("vantroc_nl.qm", qmFile("Vantroc", "Off", "Uit"));
    folder.write("vantroc_fr.qm", QByteArray("not a translation file"));

    ASSERT_TRUE(installTranslations(QLocale(QLocale::German)));
    EXPECT_EQ(localized("Off"), QStringLiteral("Aus"));
    ASSERT_TRUE(installTranslations(QLocale(QLocale::Dutch)));
    EXPECT_EQ(localized("Off"), QStringLiteral("Uit"));

    // A failed install also drops the Dutch text installed before it: the next lookup gives "Off",
    // not "Uit".
    EXPECT_FALSE(installTranslations(QLocale(QLocale::French)));
    EXPECT_EQ(localized("Off"), QStringLiteral("Off"));
}

TEST(Localization, TextsLookedUpBeforeALanguageChangeFollowIt)
{
    const char* english = "Play";
    EXPECT_EQ(localized(english), QStringLiteral("Play"));
    EXPECT_EQ(localized(english), QStringLiteral("Play")); // from the cache now
    {
        OneKeyTranslator german(foundation::kTranslationContext, "Play", QStringLiteral("Abspielen"));
        EXPECT_EQ(localized(english), QStringLiteral("Abspielen"));
    }
    EXPECT_EQ(localized(english), QStringLiteral("Play")) << "removing the translator brings English back";

    // One buffer holding one text, then another: each is its own lookup.
    char buffer[16];
    // The address stays the same while the text changes, so a cache keyed on the pointer alone
    // would answer "Pause" with the result for "Stop".
    std::strcpy(buffer, "Stop");
    EXPECT_EQ(localized(buffer), QStringLiteral("Stop"));
    std::strcpy(buffer, "Pause");
    OneKeyTranslator german(foundation::kTranslationContext, "Pause", QStringLiteral("Pausieren"));
    EXPECT_EQ(localized(buffer), QStringLiteral("Pausieren"));
    std::strcpy(buffer, "Stop");
    EXPECT_EQ(localized(buffer), QStringLiteral("Stop"));
}

TEST(Localization, OtherThreadsFollowALanguageChangeToo)
{
    // Each call uses a new thread, so nothing cached by an earlier worker thread can help; the
    // join makes the text ready to read.
    auto lookUp = [] {
        QString text;
        std::thread worker([&] { text = localized("Shuffle"); });
        worker.join();
        return text;
    };
    EXPECT_EQ(lookUp(), QStringLiteral("Shuffle"));
    OneKeyTranslator french(foundation::kTranslationContext, "Shuffle", QStringLiteral("Aléatoire"));
    EXPECT_EQ(lookUp(), QStringLiteral("Aléatoire"));
    // A thread that keeps its cache sees the change as well.
    std::atomic<int> step{0};
    QString before, after;
    std::thread worker([&] {
        before = localized("Repeat");
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        after = localized("Repeat");
    });
    while (step != 1)
        std::this_thread::yield();
    {
        OneKeyTranslator spanish(foundation::kTranslationContext, "Repeat", QStringLiteral("Repetir"));
        step = 2;
        // Joining inside the scope keeps the translator installed until the second lookup is done;
        // it also makes both strings ready to read below.
        worker.join();
    }
    EXPECT_EQ(before, QStringLiteral("Repeat"));
    EXPECT_EQ(after, QStringLiteral("Repetir"));
}
