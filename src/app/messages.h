// The message catalogue: every text the converter shows, in code page 866.
// A text that ends in a blank is written with a value after it, on the same line.
#pragma once

#include "app/cp866.h"

namespace sovrelin {

// Holds the console texts as compile-time constants, so a run converts nothing and a text that
// can't be stored fails the build. ConversionRun prints the banner lines in order, and its stages
// pick the failure texts.
inline constexpr Cp866Text MsgTitle = ToCp866(u8"Программа формирования прошивки МК палитры для ТФТ-Зорвикса.");
inline constexpr Cp866Text MsgVersion = ToCp866(u8"Версия 1.0. Сделано разработчиками sovrelin, 2026.");
inline constexpr Cp866Text MsgUsage = ToCp866(u8"параметры: sovrelin.exe <файл палитры> [переворот на 180]");
inline constexpr Cp866Text MsgParamHelp = ToCp866(u8"<файл палитры> - файл в формате PAL");
// The 128-byte limit applies after conversion: this text takes 131 bytes in UTF-8 but 79 once each
// Cyrillic letter is one byte.
inline constexpr Cp866Text MsgRotateHelp =
    ToCp866(u8"[переворот на 180] = Y|N  переворот изображения на 180 градусов. По умолчанию N");
inline constexpr Cp866Text MsgExample = ToCp866(u8"Пример: sovrelin.exe default.pal N");
// Also shown when the raw command line holds only an empty quoted argument, since the splitter
// drops it and ArgumentCount gives 0.
inline constexpr Cp866Text MsgNoPalette = ToCp866(u8"Ошибка: файл палитры не задан");
inline constexpr Cp866Text MsgConverting = ToCp866(u8"Преобразовываю файл палитры ");
inline constexpr Cp866Text MsgTemplateOpen = ToCp866(u8"Не могу открыть файл vexa.bin");
inline constexpr Cp866Text MsgTemplateRead = ToCp866(u8"Ошибка чтения файла vexa.bin");
inline constexpr Cp866Text MsgPaletteOpen = ToCp866(u8"Не могу открыть файл ");
inline constexpr Cp866Text MsgBadFormat = ToCp866(u8"Неверный формат файла: ");
inline constexpr Cp866Text MsgPaletteRead = ToCp866(u8"Ошибка чтения файла ");
inline constexpr Cp866Text MsgOutputOpen = ToCp866(u8"Не могу открыть для записи файл vexapal.bin");
// Shown only when WriteImage throws; the close that follows lies outside that guard.
inline constexpr Cp866Text MsgOutputWrite = ToCp866(u8"Ошибка записи файла vexapal.bin");
inline constexpr Cp866Text MsgDone = ToCp866(u8"Прошивка МК палитры записана в файл vexapal.bin");

}  // namespace sovrelin
