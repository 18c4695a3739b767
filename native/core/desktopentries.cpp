/*
 * Builds the texts that register the app with a desktop: Linux desktop entries, a macOS
 * LaunchAgent and an edited mimeapps.list. The functions only turn strings into strings; reading
 * and writing the files is left to the caller. Each value is escaped for the format it goes into,
 * with Exec quoting for desktop entries and XML escaping for the plist.
 */
#include "desktopentries.h"

#include <QStringList>

namespace corvane {

// Escaping happens in two layers, and the order matters: the backslashes added in the loop must
// themselves be doubled at the end. So /opt/a$b becomes "/opt/a\\$b", and a single backslash ends
// up as four. An empty argument becomes "" so that it still counts as an argument.
QString quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    const bool needsQuotes = argument.isEmpty()
        || std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString escaped;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // A literal percent sign is a field code unless doubled.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The desktop file format itself escapes backslashes once more.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return needsQuotes ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

namespace {
// A line break in the name would end the Name key and start a new line of the entry.
QString singleLine(QString value)
{
    return value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

QString xmlEscaped(const QString &value)
{
    return value.toHtmlEscaped();
}
} // namespace

QString schemeHandlerDesktopEntry(const QString &executable, const QString &name, const QString &scheme)
{
    // The %u stays outside the quoted path so the launcher replaces it with the link. QString::arg
    // leaves it alone, as only numbered markers are filled, and filling all three in one call
    // keeps a "%2" inside the name from being replaced.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nTerminal=false\n"
                          "NoDisplay=true\nMimeType=x-scheme-handler/%3;\n")
        .arg(singleLine(name), quoteExecArgument(executable), scheme);
}

QString autostartDesktopEntry(const QString &executable, const QString &name)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 --hidden\nTerminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(singleLine(name), quoteExecArgument(executable));
}

QString launchAgentPlist(const QString &label, const QString &executable)
{
    // Each array element is one argument, so a path with spaces needs no quoting, only XML
    // escaping.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "  <key>Label</key>\n  <string>%1</string>\n"
                          "  <key>ProgramArguments</key>\n  <array>\n"
                          "    <string>%2</string>\n    <string>--hidden</string>\n  </array>\n"
                          "  <key>RunAtLoad</key>\n  <true/>\n"
                          "</dict>\n</plist>\n")
        .arg(xmlEscaped(label), xmlEscaped(executable));
}

QString withSchemeHandler(const QString &mimeAppsList, const QString &scheme, const QString &desktopFileName)
{
    const QString key = QStringLiteral("x-scheme-handler/") + scheme;
    const QString entry = key + QLatin1Char('=') + desktopFileName;
    QStringList lines = mimeAppsList.split(QLatin1Char('\n'));
    // Drops the empty piece after a final newline; each return adds that newline back, so repeated
    // edits do not pile up blank lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == QLatin1String("[Default Applications]")) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        lines << QStringLiteral("[Default Applications]") << entry;
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // The section runs to the next line that opens with a bracket, or to the end of the text, so
    // the same key in another section is left alone.
    qsizetype end = section + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('[')))
        ++end;
    for (qsizetype i = section + 1; i < end; ++i) {
        // The whole text before the first equals sign is compared, so x-scheme-handler/app does
        // not match x-scheme-handler/apple, while spaces around the key are tolerated.
        if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == key) {
            lines[i] = entry;
            return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        }
    }
    lines.insert(section + 1, entry);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace corvane
