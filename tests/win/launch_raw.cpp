// Test helper for the Windows build: starts a program with a command line
// given as raw bytes, so that its quoting reaches the program exactly as
// written, and optionally holds a file open for writing meanwhile.
//
//   launch_raw [--hold FILE] PROGRAM COMMAND-LINE-FILE
//
// Exits with the program's exit status, or 120 and up when it cannot start it.

#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

HANDLE InheritableStandardHandle(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    const char* held = nullptr;
    if (argc > 2 && std::string(argv[1]) == "--hold") {
        held = argv[2];
        next = 3;
    }
    if (argc - next != 2) {
        return 120;
    }
    std::ifstream file(argv[next + 1], std::ios::binary);
    std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        return 121;
    }

    HANDLE heldFile = INVALID_HANDLE_VALUE;
    if (held != nullptr) {
        heldFile = CreateFileA(held, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (heldFile == INVALID_HANDLE_VALUE) {
            return 122;
        }
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = InheritableStandardHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessA(argv[next], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return 123;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 124;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (heldFile != INVALID_HANDLE_VALUE) {
        CloseHandle(heldFile);
    }
    return static_cast<int>(status);
}
