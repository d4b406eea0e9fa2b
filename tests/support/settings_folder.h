#pragma once

#include "config/settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tkl::test
{

// The program's settings folder, settings file and save folder in a folder
// of their own, and what the file holds.
struct SettingsFolder {
    QTemporaryDir root;
    SettingsLocation location{root.path() + QStringLiteral("/TarnwickLabQK"),
                              root.path() + QStringLiteral("/TarnwickLabQK/settings.json"),
                              root.path() + QStringLiteral("/Videos/TarnwickLabQK")};

    QByteArray file() const
    {
        QFile f(location.config_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject json() const { return QJsonDocument::fromJson(file()).object(); }
};

} // namespace tkl::test
