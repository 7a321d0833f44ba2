// The terminal window's controls: the texts of its labels and the lines of its event log, set
// by the button-test logic through IAppView.
#pragma once

#include <string>
#include <vector>

#include "tools/button_test/app_texts.h"
#include "tools/button_test/app_view.h"

namespace vantrel::button_test {

class TerminalView : public IAppView {
public:
    TerminalView() = default;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Stores the handles of this view's controls in the application state, as the Win32
    // window does when it creates its controls.
    void createControls();

    void setText(WindowHandle control, const std::wstring& text) override;
    void addListLine(WindowHandle list, const std::wstring& line) override;
    int listLineCount(WindowHandle list) override;
    void setListTopIndex(WindowHandle list, int index) override;
    void deleteListLine(WindowHandle list, int index) override;
    void postQuit() override { quitPosted_ = true; }

    const std::wstring& steamVrStatus() const { return steamVrStatus_; }
    const std::wstring& driverStatus() const { return driverStatus_; }
    const std::wstring& lastResult() const { return lastResult_; }
    const std::vector<std::wstring>& logLines() const { return logLines_; }
    bool quitPosted() const { return quitPosted_; }

    // First log line shown when `visibleRows` lines fit: the list's top index, scrolled no
    // further than the last full page, as a list box does.
    int firstVisibleLine(int visibleRows) const;
    // Scrolls the log by `lines` (negative: towards older lines), as the list's scroll bar does.
    void scrollLog(int lines, int visibleRows);

private:
    // Top index of the last full page of the log.
    int lastPageTop(int visibleRows) const;

    std::wstring steamVrStatus_ = kInitialSteamVrStatus;
    std::wstring driverStatus_ = kInitialDriverStatus;
    std::wstring lastResult_ = kInitialLastResult;
    std::vector<std::wstring> logLines_;
    int topIndex_ = 0;
    bool quitPosted_ = false;
    // Stand-ins for the three buttons' handles; the logic stores them but never uses them.
    char tapButton_ = 0;
    char testDriverButton_ = 0;
    char reconnectButton_ = 0;
};

}  // namespace vantrel::button_test
