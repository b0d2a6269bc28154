#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion.h"

namespace dbf2ext {

// What a file chooser keeps between uses, in the filter notation "description|patterns|...".
struct TFileChooser {
    std::string filter;
    // Added by the chooser to a typed name without an extension; empty for none.
    std::string defaultExt;
    // The path the chooser opens on; empty for none.
    std::string fileName;
    // The chosen entry of the filter list, counted from 1.
    int filterIndex = 1;
    // The folder the chooser opens in when it has no path to open on; empty for the toolkit's choice.
    std::string initialDir;
    // Whether the open chooser lets several existing files be picked; it then puts every file confirmed in
    // `chosen` (the first of them is also what openFile returns).
    bool several = false;
    std::vector<std::string> chosen;
};

// Every modal the window shows: its message boxes, its file choosers and the application's error box.
// Paths are in the platform's own encoding, texts in UTF-8.
class TUiServices : public TMessageSink {
public:
    // Shows the open-file chooser; returns the chosen path, or nothing when cancelled. On confirmation
    // the chooser's filterIndex becomes the file type chosen.
    virtual std::optional<std::string> openFile(TFileChooser& chooser) = 0;
    // Shows the save-file chooser, which never asks before replacing a file; otherwise as openFile.
    virtual std::optional<std::string> saveFile(TFileChooser& chooser) = 0;
    // Shows a failure raised by a run in the application's error box.
    virtual void showException(const std::string& message) = 0;
};

}  // namespace dbf2ext
