#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_services.h"

namespace dbf2ext::test {

// The user's answer to one file chooser: the path confirmed (nothing for cancel) and the file type.
struct TChooserAnswer {
    std::optional<std::string> path;
    int filterIndex = 1;
    // Further files confirmed with `path` in a chooser that lets several be picked.
    std::vector<std::string> more = {};
};

// Answers the choosers from queues and records every modal the window asks for.
class TRecordingUi : public TUiServices {
public:
    void error(const std::string& text) override { show(errors, text); }
    void done(const std::string& text) override { show(dones, text); }
    void showException(const std::string& message) override { show(exceptions, message); }
    std::optional<std::string> openFile(TFileChooser& chooser) override { return answer(chooser, opened, openAnswers); }
    std::optional<std::string> saveFile(TFileChooser& chooser) override { return answer(chooser, saved, saveAnswers); }

    std::deque<TChooserAnswer> openAnswers;
    std::deque<TChooserAnswer> saveAnswers;
    // Each chooser as it was when shown.
    std::vector<TFileChooser> opened;
    std::vector<TFileChooser> saved;
    std::vector<std::string> errors;
    std::vector<std::string> dones;
    std::vector<std::string> exceptions;
    // Runs while each box is up, after the box is recorded: a test can stand in for the box's own modal loop.
    std::function<void()> whileBoxShown;

private:
    void show(std::vector<std::string>& shown, const std::string& text)
    {
        shown.push_back(text);
        if (whileBoxShown) whileBoxShown();
    }

    static std::optional<std::string> answer(TFileChooser& chooser, std::vector<TFileChooser>& shown,
                                             std::deque<TChooserAnswer>& answers)
    {
        shown.push_back(chooser);
        if (answers.empty()) {
            ADD_FAILURE() << "a chooser was shown with no answer queued";
            return std::nullopt;
        }
        const TChooserAnswer next = answers.front();
        answers.pop_front();
        if (next.path) chooser.filterIndex = next.filterIndex;
        chooser.chosen.clear();
        if (next.path && chooser.several) {
            chooser.chosen.push_back(*next.path);
            chooser.chosen.insert(chooser.chosen.end(), next.more.begin(), next.more.end());
        }
        return next.path;
    }
};

}  // namespace dbf2ext::test
