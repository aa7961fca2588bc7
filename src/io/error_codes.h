// The failure codes, one space on every platform: the Windows error codes that
// the system calls give, and the few codes that the operations set themselves.
#pragma once

namespace sovrelin {

// Windows error codes; the POSIX platform translates errno into these.
inline constexpr int ErrorFileNotFound = 2;
inline constexpr int ErrorPathNotFound = 3;
inline constexpr int ErrorTooManyOpenFiles = 4;
inline constexpr int ErrorAccessDenied = 5;
inline constexpr int ErrorInvalidHandle = 6;
inline constexpr int ErrorNotEnoughMemory = 8;
inline constexpr int ErrorNotSameDevice = 17;
inline constexpr int ErrorWriteProtect = 19;
inline constexpr int ErrorNotReady = 21;
inline constexpr int ErrorSharingViolation = 32;
inline constexpr int ErrorLockViolation = 33;
inline constexpr int ErrorHandleDiskFull = 39;
inline constexpr int ErrorNotSupported = 50;
inline constexpr int ErrorBadNetworkPath = 53;
inline constexpr int ErrorDeviceMissing = 55;
inline constexpr int ErrorNetworkAccessDenied = 65;
inline constexpr int ErrorFileExists = 80;
inline constexpr int ErrorInvalidParameter = 87;
inline constexpr int ErrorBrokenPipe = 109;
inline constexpr int ErrorDiskFull = 112;
inline constexpr int ErrorTimeout = 121;
inline constexpr int ErrorInvalidName = 123;
inline constexpr int ErrorSeekOnDevice = 132;
inline constexpr int ErrorDirectoryNotEmpty = 145;
inline constexpr int ErrorAlreadyExists = 183;
inline constexpr int ErrorFilenameTooLong = 206;
inline constexpr int ErrorFileTooLarge = 223;
inline constexpr int ErrorNotADirectory = 267;
inline constexpr int ErrorArithmeticOverflow = 534;
inline constexpr int ErrorNoUnicodeTranslation = 1113;
inline constexpr int ErrorIoDevice = 1117;
inline constexpr int ErrorTooManyLinks = 1142;
inline constexpr int ErrorCantAccessFile = 1920;
inline constexpr int ErrorCantResolveFilename = 1921;
// The customer bit of a Windows code: an errno without a counterpart is kept
// there, so that it never reads as a code whose message names another cause.
inline constexpr int ErrorApplicationBit = 0x20000000;

// The codes that the file and console operations set themselves.
inline constexpr int ErrorReadNothing = 100;
inline constexpr int ErrorWroteNothing = 101;
inline constexpr int ErrorNoStandardInput = 104;
inline constexpr int ErrorNoStandardOutput = 105;
inline constexpr int ErrorInvalidNumber = 106;

}  // namespace sovrelin
