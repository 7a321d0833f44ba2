// The six screen operations the button-test logic needs. The Win32 window, the terminal window
// and the tests each supply one implementation; the logic never touches a screen directly.
#pragma once

#include <string>

namespace vantrel::button_test {

// A control of the window: an HWND on Windows, an opaque token elsewhere.
using WindowHandle = void*;

class IAppView {
public:
    virtual ~IAppView() = default;
    // SetWindowTextW
    virtual void setText(WindowHandle control, const std::wstring& text) = 0;
    // LB_ADDSTRING
    virtual void addListLine(WindowHandle list, const std::wstring& line) = 0;
    // LB_GETCOUNT
    virtual int listLineCount(WindowHandle list) = 0;
    // LB_SETTOPINDEX
    virtual void setListTopIndex(WindowHandle list, int index) = 0;
    // LB_DELETESTRING
    virtual void deleteListLine(WindowHandle list, int index) = 0;
    // PostQuitMessage(0)
    virtual void postQuit() = 0;
};

}  // namespace vantrel::button_test
