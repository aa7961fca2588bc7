// The console on real descriptors: each case runs the console operations in a
// child process whose standard channels are a pipe, a pseudo-terminal, a file
// or a closed descriptor, and watches from the parent.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/console_input.h"
#include "console/console_output.h"
#include "console/process.h"
#include "io/io_status.h"
#include "platform/platform.h"

namespace sovrelin {
namespace {

// A child process running console operations, pausing where the parent
// wants to look.
struct Child {
    pid_t Pid = -1;
    int Paused = -1;  // the child writes a byte here when it pauses
    int Resume = -1;  // and reads one from here to go on
};

int ChildPausedFd = -1;
int ChildResumeFd = -1;

// With a standard descriptor closed, the pipes made here would take its number
// and be overwritten in the child: keep all three open from the start.
const bool StandardDescriptorsOpen = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}();

void Pause()
{
    char byte = 'p';
    static_cast<void>(write(ChildPausedFd, &byte, 1));
    static_cast<void>(read(ChildResumeFd, &byte, 1));
}

// Starts body in a child whose standard input and output are the given
// descriptors (-1: closed). The child exits with 0 after body, or with the
// code of an IoFailure that leaves it.
Child Start(int input, int output, const std::function<void()>& body)
{
    int paused[2];
    int resume[2];
    EXPECT_EQ(pipe(paused), 0);
    EXPECT_EQ(pipe(resume), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(paused[0]);
        close(resume[1]);
        ChildPausedFd = paused[1];
        ChildResumeFd = resume[0];
        if (input < 0) {
            close(STDIN_FILENO);
        } else {
            dup2(input, STDIN_FILENO);
        }
        if (output < 0) {
            close(STDOUT_FILENO);
        } else {
            dup2(output, STDOUT_FILENO);
        }
        // The parent's ends of the pipes stay with the parent alone, so that
        // closing them is seen here.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
            if (fd != ChildPausedFd && fd != ChildResumeFd) {
                close(fd);
            }
        }
        platform::StartProcess(0, nullptr);
        try {
            body();
        } catch (const IoFailure& failure) {
            _exit(failure.Code % 256);
        }
        _exit(0);
    }
    close(paused[1]);
    close(resume[0]);
    return {pid, paused[0], resume[1]};
}

void WaitPaused(const Child& child)
{
    char byte = 0;
    ASSERT_EQ(read(child.Paused, &byte, 1), 1) << "the child ended instead of pausing";
}

void Continue(const Child& child)
{
    const char byte = 'c';
    ASSERT_EQ(write(child.Resume, &byte, 1), 1);
}

int Finish(const Child& child)
{
    int status = 0;
    EXPECT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    close(child.Paused);
    close(child.Resume);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Available(int fd)
{
    int bytes = -1;
    EXPECT_EQ(ioctl(fd, FIONREAD, &bytes), 0);
    return bytes;
}

std::string ReadAvailable(int fd)
{
    std::string bytes(static_cast<std::size_t>(Available(fd)), '\0');
    if (!bytes.empty()) {
        EXPECT_EQ(read(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    return bytes;
}

// A pseudo-terminal passes bytes on to its master side asynchronously: wait
// for them (the child is paused, so whatever arrives was written before).
std::string ReadFromTerminal(int master, std::size_t size)
{
    std::string bytes;
    pollfd ready{master, POLLIN, 0};
    while (bytes.size() < size && poll(&ready, 1, 20000) == 1) {
        char buffer[256];
        const ssize_t got = read(master, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// True once the child sits in a read of its standard input; the syscall file
// shows the call and its first argument.
bool BlockedReadingInput(pid_t pid)
{
    const std::string expected = std::to_string(SYS_read) + " 0x0 ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        std::stringstream contents;
        contents << file.rdbuf();
        if (contents.str().rfind(expected, 0) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct Pipe {
    int Read = -1;
    int Write = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        Read = fds[0];
        Write = fds[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (Read >= 0) {
            close(Read);
        }
        Read = -1;
    }
    void CloseWrite()
    {
        if (Write >= 0) {
            close(Write);
        }
        Write = -1;
    }
};

TEST(PosixConsoleTest, PipeReceivesNothingUntil128BytesAndTheRestAtFlush)
{
    ASSERT_TRUE(StandardDescriptorsOpen);
    Pipe out;
    const Child child = Start(-1, out.Write, [] {
        WriteText(std::string(100, 'a'));
        Pause();
        WriteLine({std::string(50, 'b')});
        Pause();
        FlushOutput();
        Pause();
    });
    out.CloseWrite();
    WaitPaused(child);
    EXPECT_EQ(Available(out.Read), 0);
    Continue(child);
    WaitPaused(child);
    EXPECT_EQ(ReadAvailable(out.Read), std::string(100, 'a') + std::string(28, 'b'));
    Continue(child);
    WaitPaused(child);
    EXPECT_EQ(ReadAvailable(out.Read), std::string(22, 'b') + "\r\n");
    Continue(child);
    EXPECT_EQ(Finish(child), 0);
}

TEST(PosixConsoleTest, PseudoTerminalShowsEveryCallAsItReturns)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);  // no translation of line ends: the bytes as written
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    const Child child = Start(-1, slave, [] {
        WriteText("no line end");
        Pause();
        WriteLine({"two ", "texts"});
        Pause();
    });
    close(slave);
    WaitPaused(child);
    EXPECT_EQ(ReadFromTerminal(master, 11), "no line end");
    Continue(child);
    WaitPaused(child);
    EXPECT_EQ(ReadFromTerminal(master, 11), "two texts\r\n");
    Continue(child);
    EXPECT_EQ(Finish(child), 0);
    close(master);
}

TEST(PosixConsoleTest, FileReceivesExactlyTheBytesInOrder)
{
    char path[] = "/tmp/console-test-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const Child child = Start(-1, file, [] {
        WriteLine({"first"});
        WriteText(std::string(300, 'x'));
        WriteLine({"\xA0\xE0\xF1", "", "last"});
        WriteText("done");
        EndProcess();
    });
    EXPECT_EQ(Finish(child), 0);
    std::ifstream written(path, std::ios::binary);
    std::stringstream contents;
    contents << written.rdbuf();
    EXPECT_EQ(contents.str(), "first\r\n" + std::string(300, 'x') + "\xA0\xE0\xF1last\r\ndone");
    close(file);
    unlink(path);
}

TEST(PosixConsoleTest, ClosedStandardOutputFailsWith105)
{
    const Child child = Start(-1, -1, [] { WriteLine({"lost"}); });
    EXPECT_EQ(Finish(child), ErrorNoStandardOutput);
}

TEST(PosixConsoleTest, StandardInputFromAnEmptyFileEndsAtOnce)
{
    const int empty = open("/dev/null", O_RDONLY);
    const Child child = Start(empty, -1, [] { WaitForEnter(); });
    EXPECT_EQ(Finish(child), 0);
    close(empty);
}

TEST(PosixConsoleTest, ClosedStandardInputFailsWith104)
{
    const Child child = Start(-1, -1, [] { WaitForEnter(); });
    EXPECT_EQ(Finish(child), ErrorNoStandardInput);
}

// The child takes what the pipe holds and waits for more until the line ends.
TEST(PosixConsoleTest, PipedInputEndsOnlyAtTheLineEnd)
{
    const struct {
        const char* What;
        std::string Before;  // the child must still be waiting after this
        std::string Ending;
    } cases[] = {
        {"CR without LF", "abc\rdef", "\n"},
        {"a CR at the end of what arrived", "abc\r", "\n"},
        {"a line longer than 128 bytes", std::string(200, 'z'), "tail\r\n"},
        {"nothing yet", "", "\n"},
    };
    for (const auto& c : cases) {
        Pipe in;
        const Child child = Start(in.Read, -1, [] { WaitForEnter(); });
        ASSERT_EQ(write(in.Write, c.Before.data(), c.Before.size()), static_cast<ssize_t>(c.Before.size()));
        ASSERT_TRUE(BlockedReadingInput(child.Pid)) << c.What;
        EXPECT_EQ(Available(in.Read), 0) << c.What << ": all that arrived was taken";
        ASSERT_EQ(write(in.Write, c.Ending.data(), c.Ending.size()), static_cast<ssize_t>(c.Ending.size()));
        EXPECT_EQ(Finish(child), 0) << c.What;
    }
}

TEST(PosixConsoleTest, CtrlZAndAClosedPipeEndTheInput)
{
    Pipe ctrlZ;
    const Child first = Start(ctrlZ.Read, -1, [] { WaitForEnter(); });
    ASSERT_EQ(write(ctrlZ.Write, "ab\x1a", 3), 3);
    EXPECT_EQ(Finish(first), 0);

    Pipe closed;
    const Child second = Start(closed.Read, -1, [] { WaitForEnter(); });
    ASSERT_EQ(write(closed.Write, "partial", 7), 7);
    ASSERT_TRUE(BlockedReadingInput(second.Pid));
    closed.CloseWrite();
    EXPECT_EQ(Finish(second), 0);
}

TEST(PosixConsoleTest, UnreadableStandardInputFails)
{
    // A descriptor open for writing only cannot be read: EBADF, code 6.
    const int writeOnly = open("/dev/null", O_WRONLY);
    const Child child = Start(writeOnly, -1, [] { WaitForEnter(); });
    EXPECT_EQ(Finish(child), 6);
    close(writeOnly);
}

}  // namespace
}  // namespace sovrelin
