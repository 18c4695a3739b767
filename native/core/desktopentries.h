#pragma once

#include <QString>

namespace corvane {

// Quotes one argument for the Exec key of a desktop entry.
QString quoteExecArgument(const QString &argument);

// The per-user application entry that makes the app the handler of its URL scheme.
QString schemeHandlerDesktopEntry(const QString &executable, const QString &name, const QString &scheme);

// The XDG autostart entry: the app with the single argument "--hidden".
QString autostartDesktopEntry(const QString &executable, const QString &name);

// A macOS LaunchAgent that starts the app at login with "--hidden".
QString launchAgentPlist(const QString &label, const QString &executable);

// Sets the default handler of a scheme in a mimeapps.list text, keeping the rest.
QString withSchemeHandler(const QString &mimeAppsList, const QString &scheme, const QString &desktopFileName);

} // namespace corvane
