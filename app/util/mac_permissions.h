#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorra {

// Full Disk Access advice for macOS: which settings app this version has, the steps to
// grant access, and a shortcut to the right pane. Access itself is never tested.
class MacPermissions {
public:
    // `osVersionText` is the system's version text ("Version 14.4.1 (Build 23E224)");
    // `openProgram` is the command that opens a link (macOS "open").
    explicit MacPermissions(QString osVersionText = platformVersionText(),
                            QString openProgram = QStringLiteral("open"));

    // First "Version (\d+)" in the text; none without a match or when the digits overflow.
    static std::optional<int> majorVersionOf(const QString& osVersionText);
    std::optional<int> majorVersion() const { return majorVersionOf(_versionText); }

    // "System Preferences" before macOS 13, otherwise (and when unknown) "System Settings".
    QString settingsAppName() const;
    QStringList fullDiskAccessSteps() const;

    // Opens the Full Disk Access list, falling back to the Privacy & Security pane. True when
    // an "open" could be run at all.
    QCoro::Task<bool> openFullDiskAccessSettings() const;

    static QString fullDiskAccessLink();  // the anchored link
    static QString privacyPaneLink();     // the pane without the anchor
    // The running system's version text in the form above.
    static QString platformVersionText();

private:
    bool _legacy() const;

    QString _versionText;
    QString _openProgram;
};

}  // namespace vantorra
