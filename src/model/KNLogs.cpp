/*
 * Turns a printf-like format and a list of variants into one line of text, then passes it to the
 * Qt logging call for its level. The format is scanned once from left to right, and a placeholder
 * uses up an argument only when it is recognised and one is left.
 */
#include "model/KNLogs.h"

namespace {

QString integerText(const QVariant& v)
{
    // A value that does not convert to a number is shown as its text, so a wrong argument type
    // still leaves a trace in the line.
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? QString::number(n) : v.toString();
}

QString doubleText(const QVariant& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'f', 6) : v.toString();
}

QString objectText(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("(null)");
    return v.toString();
}

} // namespace

QString KNLogs::format(const char* format, const QVariantList& args)
{
    const QString fmt = QString::fromUtf8(format ? format : "");
    // This return comes before the scan, so "%%" is not reduced here: "100%%" without arguments
    // keeps both signs.
    if (args.isEmpty() || args.size() > kMaxArguments)
        return fmt;

    QString out;
    out.reserve(fmt.size() + 32);
    int next = 0;
    int i = 0;
    const int n = int(fmt.size());
    while (i < n) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView rest = QStringView(fmt).mid(i + 1);
        if (rest.startsWith(QLatin1Char('%'))) {
            out.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        struct Spec {
            const char* text;
            QString (*render)(const QVariant&);
        };
        static const Spec kSpecs[] = {
            {"lld", integerText}, {"ld", integerText}, {"d", integerText}, {"i", integerText},
            {"@", objectText},    {"s", objectText},   {"f", doubleText},
        };
        const Spec* found = nullptr;
        for (const Spec& spec : kSpecs) {
            if (rest.startsWith(QLatin1String(spec.text))) {
                found = &spec;
                break;
            }
        }
        // Only the per cent sign is copied and the scan goes on behind it. "%d of %@" with the
        // single argument 3 gives "3 of %@".
        if (!found || next >= args.size()) {
            out.append(c);
            ++i;
            continue;
        }
        out.append(found->render(args.at(next++)));
        i += 1 + int(qstrlen(found->text));
    }
    return out;
}

void KNLogs::log(const char* fmt, KNLogLevel level, const QVariantList& args)
{
    const QByteArray line = format(fmt, args).toUtf8();
    switch (level) {
    // The finished line goes through "%s" because it may itself hold per cent signs, which Qt
    // would otherwise read as placeholders.
    case KNLogLevel::Debug:
        qDebug("%s", line.constData());
        break;
    case KNLogLevel::Info:
    case KNLogLevel::Default:
        qInfo("%s", line.constData());
        break;
    case KNLogLevel::Error:
        qWarning("%s", line.constData());
        break;
    case KNLogLevel::Fault:
        qCritical("%s", line.constData());
        break;
    }
}
