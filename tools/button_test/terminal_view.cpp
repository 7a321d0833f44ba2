/*
 * Keeps the window's label texts and log lines in memory. The handles that createControls() stores
 * are the addresses of this object's own members, so the setters find their target by comparing
 * addresses and the object must stay in place while they are in use. A handle they do not know
 * changes nothing.
 */
#include "tools/button_test/terminal_view.h"

#include <algorithm>

#include "tools/button_test/app.h"

namespace vantrel::button_test {

void TerminalView::createControls() {
    AppState& state = appState();
    state.steamVrStatusLabel = &steamVrStatus_;
    state.driverStatusLabel = &driverStatus_;
    state.tapButton = &tapButton_;
    state.testDriverButton = &testDriverButton_;
    state.reconnectButton = &reconnectButton_;
    state.eventLogList = &logLines_;
    state.lastResultLabel = &lastResult_;
}

void TerminalView::setText(WindowHandle control, const std::wstring& text) {
    for (std::wstring* label : {&steamVrStatus_, &driverStatus_, &lastResult_}) {
        if (control == label) {
            *label = text;
        }
    }
}

void TerminalView::addListLine(WindowHandle list, const std::wstring& line) {
    if (list == &logLines_) {
        logLines_.push_back(line);
    }
}

int TerminalView::listLineCount(WindowHandle list) {
    return list == &logLines_ ? static_cast<int>(logLines_.size()) : 0;
}

void TerminalView::setListTopIndex(WindowHandle list, int index) {
    if (list == &logLines_ && index >= 0 && index < static_cast<int>(logLines_.size())) {
        topIndex_ = index;
    }
}

void TerminalView::deleteListLine(WindowHandle list, int index) {
    if (list != &logLines_ || index < 0 || index >= static_cast<int>(logLines_.size())) {
        return;
    }
    logLines_.erase(logLines_.begin() + index);
    // The lines below move up, and the view with them.
    if (index < topIndex_) {
        --topIndex_;
    }
    // Covers deleting the last line while it was at the top; an empty log gives 0.
    topIndex_ = std::min(topIndex_, std::max(0, static_cast<int>(logLines_.size()) - 1));
}

int TerminalView::lastPageTop(int visibleRows) const {
    return std::max(0, static_cast<int>(logLines_.size()) - std::max(visibleRows, 1));
}

int TerminalView::firstVisibleLine(int visibleRows) const {
    return std::clamp(topIndex_, 0, lastPageTop(visibleRows));
}

void TerminalView::scrollLog(int lines, int visibleRows) {
    topIndex_ = std::clamp(firstVisibleLine(visibleRows) + lines, 0, lastPageTop(visibleRows));
}

}  // namespace vantrel::button_test
