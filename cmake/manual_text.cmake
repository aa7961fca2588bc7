# A manual page as plain text with CR LF line ends, for the Windows archive:
# cmake -DGROFF=... -DPAGE=page.1 -DTEXT=page.txt -P manual_text.cmake
execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not format ${PAGE}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
