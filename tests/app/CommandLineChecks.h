#pragma once
// What a program started from a terminal answers before it opens anything,
// checked the same way on the built and on the installed command and
// program: --help and -h print the usage and end, "--" ends the options and
// a session manager's "-session NAME" is taken, any other option is refused,
// and a start without a display says so and ends. None of these
// needs a display; neither the usage nor a refusal touches the home.

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace commandline {

struct Run {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a terminal with no display: no X or Wayland display and
// no platform chosen for Qt.
inline QProcessEnvironment withoutDisplay(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("VANTROC_HOME"), home);
    return env;
}

inline Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    result.finished = process.waitForFinished(60000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

inline void expectAnswers(const QString& program)
{
    SCOPED_TRACE(program.toStdString());
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QProcessEnvironment env = withoutDisplay(home);

    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"film.mp4", "--help"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Run r = run(program, arguments, env);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const char* word : {"Usage: vantroc", "vantrocapp:", "--version", "VANTROC_HOME", "VANTROC_VLC_LOG",
                                 "VANTROC_REPORT_COMPONENTS"})
            EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word << " not in:\n" << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }

    // Options of the toolkit are options like any other here, but for the
    // "-session NAME" a session manager adds, which must name its session.
    struct Refusal {
        QStringList arguments;
        QString said;
    };
    const auto unknown = [](const char* option) { return QStringLiteral("unknown option '%1'").arg(QLatin1String(option)); };
    for (const Refusal& c :
         {Refusal{{"--hepl"}, unknown("--hepl")}, Refusal{{"-x"}, unknown("-x")},
          Refusal{{"--help=all"}, unknown("--help=all")}, Refusal{{"-"}, unknown("-")},
          Refusal{{"film.mp4", "-platform", "offscreen"}, unknown("-platform")},
          Refusal{{"--version", "--verbose"}, unknown("--verbose")},
          Refusal{{"-session=restore-1"}, unknown("-session=restore-1")},
          Refusal{{"--session", "restore-1"}, unknown("--session")},
          Refusal{{"-x", "--", "film.mp4"}, unknown("-x")},
          Refusal{{"film.mp4", "-session"}, QStringLiteral("option '-session' needs a session's name")}}) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Run r = run(program, c.arguments, env);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("--help"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home)) << "answering the command line touched the home";

    // A start, with or without something to open, needs a display: one that
    // is named, and one that answers (a display number no server has).
    int gone = 990;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(gone)))
        ++gone;
    QProcessEnvironment deadDisplay = env;
    deadDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(gone));
    const struct {
        QStringList arguments;
        const QProcessEnvironment& env;
    } starts[] = {{{}, env},
                  {{"film.mp4"}, env},
                  {{}, deadDisplay},
                  // After "--" everything names a file, options too.
                  {{"--", "-film.mp4", "--help", "--", "-x"}, env},
                  {{"film.mp4", "--", "--version"}, env},
                  // What a session manager restores; the name is the session's.
                  {{"-session", "restore-1"}, env},
                  {{"film.mp4", "-session", "--version", "--", "-", "-y"}, env}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.arguments.join(u' ').toStdString() + " DISPLAY="
                     + start.env.value(QStringLiteral("DISPLAY")).toStdString());
        const Run r = run(program, start.arguments, start.env);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("Vantroc needs a graphical display"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

} // namespace commandline
