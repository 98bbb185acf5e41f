// Windows entry point: the wide command line becomes the UTF-8 text the shell searches.
#include <windows.h>

#include <string>

#include "app/shell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
    std::string cmd;
    if (cmdLine) {
        int n = WideCharToMultiByte(CP_UTF8, 0, cmdLine, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            cmd.resize(size_t(n));
            WideCharToMultiByte(CP_UTF8, 0, cmdLine, -1, cmd.data(), n, nullptr, nullptr);
            cmd.resize(size_t(n - 1));
        }
    }
    return appMain(cmd);
}
