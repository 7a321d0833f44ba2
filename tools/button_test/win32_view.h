// The button-test view over Win32 controls: labels, the event list box and the message loop.
#pragma once

#include <memory>

#include "tools/button_test/app_view.h"

namespace vantrel::button_test {

// Each operation is one Win32 call on the control it is given (an HWND).
class Win32View : public IAppView {
public:
    void setText(WindowHandle control, const std::wstring& text) override;
    void addListLine(WindowHandle list, const std::wstring& line) override;
    int listLineCount(WindowHandle list) override;
    void setListTopIndex(WindowHandle list, int index) override;
    void deleteListLine(WindowHandle list, int index) override;
    void postQuit() override;
};

std::unique_ptr<IAppView> createWin32View();

}  // namespace vantrel::button_test
