#pragma once

#include <QString>
#include <string>

namespace dbf2ext {

// The folder of the source chosen last, kept in the user's settings across runs of the program, as
// bytes; empty when none was kept.
std::string lastSourceFolder();

// Keeps the folder of `sourcePath` as the one the open chooser starts in next time; a path without
// a folder changes nothing.
void rememberSourceFolder(const std::string& sourcePath);

// The window's choices beyond the conversion's own, kept in the user's settings like the last folder. The
// password is never among them.
struct TKeptChoices {
    bool typed = false;
    QString tableName;
    int codePage = 0;
    int typedCharset = 0;
    bool load = false;
    QString database;
    QString user;
    QString externalFolder;
};

TKeptChoices keptChoices();
void keepChoices(const TKeptChoices& choices);

}  // namespace dbf2ext
