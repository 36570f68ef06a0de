# The maker's web page is the one build setting TLOOM_WEBPAGE_URL. The About
# button and the help page name it as text: the address without its scheme
# and without a trailing slash.
function(tloom_webpage_text url out)
    string(REGEX REPLACE "^[A-Za-z][A-Za-z0-9+.-]*://" "" text "${url}")
    string(REGEX REPLACE "/$" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the help page, naming the web page of `url`, to the file `page`.
function(tloom_help_page url page)
    tloom_webpage_text("${url}" text)
    # The address is set at configure time; it must not be able to add markup.
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(TLOOM_WEBPAGE_HTML "${text}")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/index.html.in" "${page}" @ONLY)
endfunction()
