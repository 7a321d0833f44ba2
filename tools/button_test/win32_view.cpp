/*
 * Turns each view operation into a Win32 call on the control handle passed in, keeping no state of
 * its own between calls.
 */
#include "tools/button_test/win32_view.h"

#include <windows.h>

namespace vantrel::button_test {
namespace {

HWND toHwnd(WindowHandle handle) {
    return static_cast<HWND>(handle);
}

}  // namespace

void Win32View::setText(WindowHandle control, const std::wstring& text) {
    SetWindowTextW(toHwnd(control), text.c_str());
}

void Win32View::addListLine(WindowHandle list, const std::wstring& line) {
    // LB_ADDSTRING appends at the end unless the list has LBS_SORT, so index 0 stays the oldest
    // line.
    SendMessageW(toHwnd(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

int Win32View::listLineCount(WindowHandle list) {
    return static_cast<int>(SendMessageW(toHwnd(list), LB_GETCOUNT, 0, 0));
}

void Win32View::setListTopIndex(WindowHandle list, int index) {
    SendMessageW(toHwnd(list), LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

void Win32View::deleteListLine(WindowHandle list, int index) {
    // Later lines move up one index after a deletion, so a loop deleting from the front must pass
    // 0 each time.
    SendMessageW(toHwnd(list), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void Win32View::postQuit() {
    PostQuitMessage(0);
}

std::unique_ptr<IAppView> createWin32View() {
    return std::make_unique<Win32View>();
}

}  // namespace vantrel::button_test
