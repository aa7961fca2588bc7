# Text files for the Windows archive, with CR LF line ends for Notepad.
# sovrelin_windows_text(SOURCE NAME) writes SOURCE's text as NAME in the
# build folder's windows-text/ and sets sovrelin_windows_text_file to it.
function(sovrelin_windows_text source name)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(file ${CMAKE_BINARY_DIR}/windows-text/${name})
    file(WRITE ${file} "${text}")
    set(sovrelin_windows_text_file ${file} PARENT_SCOPE)
endfunction()
